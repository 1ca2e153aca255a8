// The packet path's own thread: the run time hands its executor to the engine, whose lobby connections run their
// relay task and their event task there. A packet then crosses no thread between the relay socket and the device,
// and the tasks of a connection hand work to each other without waking another thread.
#pragma once

#include <pthread.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <thread>

namespace varkolin::lan {

class PathThread {
public:
    PathThread() : thread_([this] { ioc_.run(); }) { ::pthread_setname_np(thread_.native_handle(), "lan-path"); }
    // Stops what still runs there (as the run time's own threads are stopped) and waits for the thread; the tasks'
    // state goes with the context, on the caller's thread.
    ~PathThread() {
        work_.reset();
        ioc_.stop();
        thread_.join();
    }
    PathThread(const PathThread&) = delete;
    PathThread& operator=(const PathThread&) = delete;

    asio::any_io_executor executor() { return ioc_.get_executor(); }

private:
    asio::io_context ioc_{1};
    asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(ioc_);
    std::thread thread_;
};

}  // namespace varkolin::lan
