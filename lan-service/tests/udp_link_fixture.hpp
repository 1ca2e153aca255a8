// The UDP link's tests' fixture: a relay stand-in on 127.0.0.1 and a link to it, in this process's network
// namespace or one a test names (udp_link_test_linux.cpp enters it; no Windows test names one).
#pragma once

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "udp_link.hpp"

namespace udp_link_test {

using namespace varkolin;
using namespace varkolin::lan;
using asio::ip::udp;
using namespace std::chrono_literals;

// Runs `body` in the network namespace `name`: on this thread when `stay`, else on a thread of its own.
void enter_namespace(const char* name, const std::function<void()>& body, bool stay);

// How long a test waits for what happens at once on an idle machine.
constexpr auto kCeiling = 30s;

inline std::string text(frame::Bytes bytes) { return std::string(bytes.begin(), bytes.end()); }

inline asio::const_buffer buf(const std::string& s) { return asio::buffer(s.data(), s.size()); }

// Hands a coroutine's result to a thread that waits for it.
template <class T>
asio::awaitable<void> deliver(asio::awaitable<T> op, std::promise<T>* done) {
    T value = co_await std::move(op);
    done->set_value(std::move(value));
}

// A relay stand-in on 127.0.0.1 and a link to it; the link runs on a run time of its own thread.
class UdpLinkTest : public testing::Test {
protected:
    // Runs the coroutine that `make` gives on the link's run time and waits for its result. `make` outlives it.
    template <class Make>
    auto run(Make make) {
        using T = typename decltype(make())::value_type;
        std::promise<T> done;
        auto result = done.get_future();
        asio::co_spawn(io_, deliver(make(), &done), asio::detached);
        EXPECT_EQ(result.wait_for(kCeiling), std::future_status::ready);
        return result.get();
    }

    // The link's next frame as text.
    Result<std::string> link_receive() {
        return run([this]() -> asio::awaitable<Result<std::string>> {
            auto r = co_await link_->recv();
            if (!r) co_return r.error();
            co_return text(*r);
        });
    }

    std::string relay_receive() {
        std::vector<char> data(64 * 1024);
        const std::size_t n = relay_.receive_from(asio::buffer(data), link_address_);
        return std::string(data.data(), n);
    }
    void relay_send(const std::string& datagram) { relay_.send_to(asio::buffer(datagram), link_address_); }

    // Where the relay and the link live: this process's network namespace, unless a test names its own.
    virtual const char* namespace_name() const { return nullptr; }

    void SetUp() override {
        in_namespace([&] {
            relay_.open(udp::v4());
            relay_.bind(udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
        });
        worker_ = std::thread([this] {
            in_namespace([] {}, /*stay=*/true);
            io_.run();
        });
        const UdpEndpoint at{"127.0.0.1", relay_.local_endpoint().port()};
        auto opened = run([&]() { return open_udp_link(at); });
        ASSERT_TRUE(opened) << opened.error().full();
        link_ = std::move(*opened);
        // The link's address, learnt from its first datagram.
        const std::string hello = "hello";
        ASSERT_TRUE(run([&]() { return link_->send(buf(hello)); }));
        EXPECT_EQ(relay_receive(), hello);
    }
    void TearDown() override {
        if (link_) asio::post(io_, asio::use_future([this] { link_->close(); })).wait();
        guard_.reset();
        if (worker_.joinable()) worker_.join();
    }

    // Runs `body` in the test's namespace: on this thread when `stay`, else on a thread of its own.
    void in_namespace(const std::function<void()>& body, bool stay = false) {
        const char* name = namespace_name();
        if (!name) return body();
        enter_namespace(name, body, stay);
    }

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_ = asio::make_work_guard(io_);
    std::thread worker_;
    asio::io_context relay_io_;
    udp::socket relay_{relay_io_};
    udp::endpoint link_address_;
    std::unique_ptr<RelayLink> link_;
};

}  // namespace udp_link_test
