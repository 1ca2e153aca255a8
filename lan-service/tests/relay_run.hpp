// The relay task under test: run on two threads of a run time of its own, its events logged with their times.
// The task counts as finished only once the events it sent before ending are in the log (when the events are
// drained; a run whose drain has not started counts as finished when the task ends).
#pragma once

#include <gtest/gtest.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "relay_channels.hpp"
#include "varkolin/use_tuple.hpp"

namespace relay_run {

namespace asio = boost::asio;
using namespace varkolin::lan;
using Clock = std::chrono::steady_clock;
using ms = std::chrono::milliseconds;
using boost::system::error_code;
using varkolin::use_tuple;

struct Logged {
    Clock::time_point at;
    RelayEvent ev;
};

class RelayRun {
public:
    // With drain false the events stay in their channel until start_drain().
    RelayRun(RelayParams params, const RelayRunner& runner, std::size_t event_capacity = kEventCapacity,
             bool drain_now = true) {
        commands_ = std::make_shared<CommandChannel>(io_, kCommandCapacity);
        events_ = std::make_shared<EventChannel>(io_, event_capacity);
        started_ = Clock::now();
        asio::co_spawn(io_, runner(std::move(params), commands_, events_), [this](std::exception_ptr) {
            // On the drain's strand: the drain is waiting for an event (woken here to take the rest) or has one
            // in hand and sees the end when it comes back for the next.
            asio::post(strand_, [this] {
                task_ended_ = true;
                if (draining_) {
                    events_->cancel();
                } else {
                    mark_finished();
                }
            });
        });
        if (drain_now) start_drain();
        // Two threads, as the service runs it: the task must keep to itself without help from the run time.
        for (auto& t : threads_) t = std::thread([this] { io_.run(); });
    }
    void start_drain() {
        asio::post(strand_, [this] {
            draining_ = true;
            asio::co_spawn(strand_, drain(), asio::detached);
        });
    }
    ~RelayRun() {
        io_.stop();
        for (auto& t : threads_) t.join();
    }

    void send(RelayCommand cmd) { ASSERT_TRUE(try_send(std::move(cmd))); }
    // False once the task has closed its command channel (after a Stop, say).
    bool try_send(RelayCommand cmd) { return commands_->try_send(error_code{}, std::move(cmd)); }
    void close_commands() { commands_->close(); }
    Clock::time_point started() const { return started_; }

    std::vector<Logged> events() const {
        std::lock_guard lock(mutex_);
        return log_;
    }
    template <class T>
    std::vector<std::pair<Clock::time_point, T>> of() const {
        std::vector<std::pair<Clock::time_point, T>> out;
        for (auto& l : events())
            if (auto* v = std::get_if<T>(&l.ev)) out.push_back({l.at, *v});
        return out;
    }
    template <class T>
    bool wait(std::size_t n, ms timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            return static_cast<std::size_t>(std::count_if(
                       log_.begin(), log_.end(), [](const Logged& l) { return std::holds_alternative<T>(l.ev); })) >= n;
        });
    }
    bool wait_finished(ms timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return finished_; });
    }
    bool finished() const {
        std::lock_guard lock(mutex_);
        return finished_;
    }

private:
    asio::awaitable<void> drain() {
        while (!task_ended_) {
            auto [ec, ev] = co_await events_->async_receive(use_tuple);
            if (ec) break;
            log(std::move(ev));
        }
        if (!task_ended_) co_return;  // the run time is stopping
        // The task has ended: what it left in the channel is the last of its events.
        while (events_->try_receive([this](error_code ec, RelayEvent ev) {
            if (!ec) log(std::move(ev));
        })) {
        }
        mark_finished();
    }
    void log(RelayEvent ev) {
        std::lock_guard lock(mutex_);
        log_.push_back({Clock::now(), std::move(ev)});
        changed_.notify_all();
    }
    void mark_finished() {
        std::lock_guard lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }

    asio::io_context io_;
    asio::strand<asio::io_context::executor_type> strand_ = asio::make_strand(io_);
    bool task_ended_ = false;  // on the strand
    bool draining_ = false;    // on the strand
    std::shared_ptr<CommandChannel> commands_;
    std::shared_ptr<EventChannel> events_;
    Clock::time_point started_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Logged> log_;
    bool finished_ = false;
    std::array<std::thread, 2> threads_;
};

inline RelayTiming fast_timing() {
    RelayTiming t;
    t.udp_attempt = ms(150);
    t.ws_connect = ms(1000);
    t.ws_handshake = ms(300);
    t.keepalive = ms(100);
    t.silence = ms(400);
    t.backoff_first = ms(100);
    t.backoff_max = ms(1000);
    return t;
}

inline ms since(Clock::time_point a, Clock::time_point b) { return std::chrono::duration_cast<ms>(b - a); }

}  // namespace relay_run
