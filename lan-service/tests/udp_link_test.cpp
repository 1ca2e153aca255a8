// The UDP link on real loopback sockets, on each system's receive and send path: frames both ways whole and in
// order, a datagram too long for the buffer refused without losing the next, a receive ended by abort with the
// link still usable.
#include "udp_link.hpp"

#include <gtest/gtest.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using namespace varkolin;
using namespace varkolin::lan;
using asio::ip::udp;
using namespace std::chrono_literals;

namespace {

// How long a test waits for what happens at once on an idle machine.
constexpr auto kCeiling = 30s;

std::string text(frame::Bytes bytes) { return std::string(bytes.begin(), bytes.end()); }

asio::const_buffer buf(const std::string& s) { return asio::buffer(s.data(), s.size()); }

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

    void SetUp() override {
        relay_.open(udp::v4());
        relay_.bind(udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
        worker_ = std::thread([this] { io_.run(); });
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
        worker_.join();
    }

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_ = asio::make_work_guard(io_);
    std::thread worker_;
    asio::io_context relay_io_;
    udp::socket relay_{relay_io_};
    udp::endpoint link_address_;
    std::unique_ptr<RelayLink> link_;
};

}  // namespace

TEST_F(UdpLinkTest, FramesCrossWholeAndInOrder) {
    EXPECT_EQ(link_->kind(), Transport::Udp);
    const std::string head = "head-", tail = "tail";
    ASSERT_TRUE(run([&]() { return link_->send(buf(head), buf(tail)); }));
    EXPECT_EQ(relay_receive(), "head-tail");  // one datagram: head followed by tail

    const std::vector<std::string> parts = {"a", "bb", "ccc", "dddd"};
    const std::vector<OutFrame> frames = {{buf(parts[0]), buf(parts[1])}, {buf(parts[2]), {}}, {buf(parts[3]), {}}};
    ASSERT_TRUE(run([&]() { return link_->send_many(frames); }));
    EXPECT_EQ(relay_receive(), "abb");
    EXPECT_EQ(relay_receive(), "ccc");
    EXPECT_EQ(relay_receive(), "dddd");

    const std::vector<std::string> datagrams = {"one", "two", std::string(kUdpBuffer, 'x')};  // the largest taken
    for (const auto& datagram : datagrams) relay_send(datagram);
    for (const auto& expected : datagrams) {
        auto got = link_receive();
        ASSERT_TRUE(got) << got.error().full();
        EXPECT_EQ(*got, expected);
    }
}

TEST_F(UdpLinkTest, TooLongADatagramFailsItsReceiveOnly) {
    relay_send(std::string(kUdpBuffer + 1, 'x'));
    relay_send("after");
    auto too_long = link_receive();
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().full(), std::make_error_code(std::errc::message_size).message());
    auto next = link_receive();
    ASSERT_TRUE(next) << next.error().full();
    EXPECT_EQ(*next, "after");
}

TEST_F(UdpLinkTest, AbortEndsAPendingReceiveAndTheLinkGoesOn) {
    std::promise<Result<frame::Bytes>> first;
    asio::co_spawn(io_, deliver(link_->recv(), &first), asio::detached);
    // The receive may not have started when abort runs: abort until it has ended.
    auto ended = first.get_future();
    for (auto waited = 0ms; waited < kCeiling && ended.wait_for(0ms) != std::future_status::ready; waited += 20ms) {
        asio::post(io_, [&] { link_->abort(); });
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(ended.wait_for(0ms), std::future_status::ready);
    EXPECT_FALSE(ended.get());
    asio::post(io_, asio::use_future).wait();  // every abort posted has run

    relay_send("still here");
    auto next = link_receive();
    ASSERT_TRUE(next) << next.error().full();
    EXPECT_EQ(*next, "still here");
}
