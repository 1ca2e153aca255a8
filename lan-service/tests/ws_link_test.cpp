// The WebSocket link of each system (Beast on Linux, WinHTTP on Windows) on its own, without the relay task:
// opening within the limit, frames both ways, and a close that ends a receive under way.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <thread>

#include "test_relay.hpp"
#include "transports.hpp"

using namespace varkolin::lan;
using namespace test_relay;
using namespace std::chrono_literals;
namespace asio = boost::asio;
using boost::asio::ip::tcp;

namespace {

// A run time on a thread of its own; the link's operations run on one strand of it, as in the relay task.
struct Rig {
    asio::io_context io;
    asio::strand<asio::io_context::executor_type> strand = asio::make_strand(io);
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::thread thread{[this] { io.run(); }};
    std::shared_ptr<RelayConnector> connector = socket_connector();
    ~Rig() {
        work.reset();
        io.stop();
        thread.join();
    }

    template <class T>
    T run(asio::awaitable<T> op) {
        auto done = asio::co_spawn(strand, std::move(op), asio::use_future);
        EXPECT_EQ(done.wait_for(30s), std::future_status::ready);
        return done.get();
    }
};

// The link, or the error's text.
struct Opened {
    std::unique_ptr<RelayLink> link;
    std::string error;
};

asio::awaitable<Opened> open(std::shared_ptr<RelayConnector> connector, std::string url,
                             std::chrono::milliseconds limit) {
    auto opening = connector->open_ws(url, limit);
    auto opened = co_await std::move(opening);
    if (!opened) co_return Opened{nullptr, opened.error().full()};
    co_return Opened{std::move(opened.value()), ""};
}

// HELLO out, the relay's answer in.
asio::awaitable<std::string> hello_and_answer(RelayLink& link, Bytes* answer) {
    const Bytes hello{0x44, 0x01, 0x01, 0x00, 0x01, 't'};
    auto sent = co_await link.send(asio::buffer(hello));
    if (!sent) co_return "send: " + sent.error().full();
    auto got = co_await link.recv();
    if (!got) co_return "recv: " + got.error().full();
    answer->assign(got->begin(), got->end());
    co_return "";
}

// A receive under way, ended by close() from the same strand a moment later.
asio::awaitable<std::string> receive_then_close(RelayLink& link) {
    auto exec = co_await asio::this_coro::executor;
    asio::steady_timer later(exec, 200ms);
    later.async_wait([&link](boost::system::error_code) { link.close(); });
    auto got = co_await link.recv();
    co_return got ? std::string("a frame") : got.error().full();
}

asio::awaitable<bool> close_link(RelayLink& link) {
    link.close();
    co_return true;
}

}  // namespace

TEST(WsLink, CarriesFramesBothWays) {
    TestRelay relay;
    Rig rig;
    auto opened = rig.run(open(rig.connector, relay.ws_url(), 10s));
    ASSERT_TRUE(opened.link) << opened.error;
    EXPECT_EQ(opened.link->kind(), Transport::Ws);
    Bytes answer;
    EXPECT_EQ(rig.run(hello_and_answer(*opened.link, &answer)), "");
    EXPECT_EQ(answer, welcome(kToken, 5));
    ASSERT_TRUE(relay.wait_for(1, 1, 30s));
    EXPECT_EQ(relay.seen_of(1).at(0).bytes, (Bytes{0x44, 0x01, 0x01, 0x00, 0x01, 't'}));
    EXPECT_EQ(relay.seen_of(1).at(0).via, Transport::Ws);
    rig.run(close_link(*opened.link));
}

// close() ends a receive that waits for a silent relay, and the link stays closed.
TEST(WsLink, CloseEndsAReceiveUnderWay) {
    TestRelay relay;
    relay.configure([](Behaviour& b) { b.hello = Behaviour::Hello::Silent; });
    Rig rig;
    auto opened = rig.run(open(rig.connector, relay.ws_url(), 10s));
    ASSERT_TRUE(opened.link) << opened.error;
    const auto reason = rig.run(receive_then_close(*opened.link));
    EXPECT_NE(reason, "a frame");
    EXPECT_FALSE(reason.empty());
    Bytes answer;
    EXPECT_NE(rig.run(hello_and_answer(*opened.link, &answer)), "");  // closed: no send, no receive
}

// Opening fails with the connector's texts: a server that never upgrades runs into the limit; a port where
// nothing listens is refused at once.
TEST(WsLink, OpeningFailures) {
    Rig rig;
    asio::io_context io;
    tcp::acceptor mute(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));  // accepts, says nothing
    auto opened =
        rig.run(open(rig.connector, "ws://127.0.0.1:" + std::to_string(mute.local_endpoint().port()) + "/", 300ms));
    ASSERT_FALSE(opened.link);
    EXPECT_EQ(opened.error, "ws: timeout");

    std::uint16_t closed_port = 0;
    {
        tcp::acceptor gone(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        closed_port = gone.local_endpoint().port();
    }
    opened = rig.run(open(rig.connector, "ws://127.0.0.1:" + std::to_string(closed_port) + "/", 10s));
    ASSERT_FALSE(opened.link);
    EXPECT_TRUE(opened.error.starts_with("ws: ")) << opened.error;
    EXPECT_NE(opened.error, "ws: timeout");
}
