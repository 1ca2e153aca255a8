// The hostile WebSocket relay of test_relay.hpp, in a file of its own so it compiles beside the tests' relay.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <array>
#include <mutex>
#include <thread>

#include "test_relay.hpp"
#include "varkolin/use_tuple.hpp"

namespace test_relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::asio::ip::tcp;

namespace {

using varkolin::use_tuple;

}  // namespace

// Owns one io_context, an acceptor on an ephemeral loopback port, and one thread that runs every
// coroutine. mutex_ guards closed_ and bad_sent_at_, which the test thread reads through the
// accessors.
struct HostileRelay::Impl {
    Impl(Bytes bad, bool reads) : bad_(std::move(bad)), reads_(reads) {
        asio::co_spawn(io_, accept_loop(), asio::detached);
        // Started after co_spawn so that run() already has the pending accept and does not return
        // at once.
        thread_ = std::thread([this] { io_.run(); });
    }
    ~Impl() {
        // stop() ends the one-hour waits and pending reads, so join() returns before members such
        // as io_ are destroyed.
        io_.stop();
        thread_.join();
    }

    asio::awaitable<void> accept_loop() {
        // n numbers the connections in order. closed_ gets slot n before the session starts, so
        // closed_at(n) reads nullopt while the session is open.
        for (std::size_t n = 0;; ++n) {
            auto [ec, socket] = co_await acceptor_.async_accept(use_tuple);
            if (ec) co_return;
            {
                std::lock_guard lock(mutex_);
                closed_.emplace_back();
            }
            asio::co_spawn(io_, session(std::move(socket), n), asio::detached);
        }
    }
    asio::awaitable<void> session(tcp::socket socket, std::size_t n) {
        websocket::stream<tcp::socket> ws(std::move(socket));
        // A failed handshake, hello read or welcome write ends the session without recording a
        // close time, so closed_[n] stays nullopt.
        if (auto [ec] = co_await ws.async_accept(use_tuple); ec) co_return;
        beast::flat_buffer hello;
        if (auto [ec, _] = co_await ws.async_read(hello, use_tuple); ec) co_return;
        ws.binary(true);
        const Bytes w = welcome(kToken, 9);
        if (auto [ec, _] = co_await ws.async_write(asio::buffer(w), use_tuple); ec) co_return;
        // Only the first connection gets the hostile bytes; later connections get the welcome and
        // are then held.
        if (n == 0) {
            // Noted before the write: the client may read the frame and end the link before the write's
            // completion runs here.
            {
                std::lock_guard lock(mutex_);
                bad_sent_at_ = Clock::now();
            }
            (void)co_await asio::async_write(ws.next_layer(), asio::buffer(bad_), use_tuple);
        }
        // With reads_ false the session does not read for an hour, so it never notices the
        // client's close during a test.
        if (!reads_) {
            asio::steady_timer forever(io_, std::chrono::hours(1));
            (void)co_await forever.async_wait(use_tuple);
        }
        // Hold: read whatever comes, answer nothing, never close.
        std::array<char, 4096> sink;
        for (;;) {
            // Reads the TCP layer directly so that EOF or an error from the client's side ends the
            // loop. That moment becomes closed_[n].
            auto [ec, _] = co_await ws.next_layer().async_read_some(asio::buffer(sink), use_tuple);
            if (ec) break;
        }
        std::lock_guard lock(mutex_);
        closed_[n] = Clock::now();
    }

    Bytes bad_;
    bool reads_;
    asio::io_context io_;
    // Declaration order matters: acceptor_ needs io_, and port_ reads acceptor_'s bound port, so
    // these fields must stay below io_.
    tcp::acceptor acceptor_{io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
    std::uint16_t port_ = acceptor_.local_endpoint().port();
    mutable std::mutex mutex_;
    std::vector<std::optional<Clock::time_point>> closed_;
    std::optional<Clock::time_point> bad_sent_at_;
    std::thread thread_;
};

HostileRelay::HostileRelay(Bytes bad, bool reads) : impl_(std::make_unique<Impl>(std::move(bad), reads)) {}
HostileRelay::~HostileRelay() = default;

std::string HostileRelay::url() const { return "ws://127.0.0.1:" + std::to_string(impl_->port_) + "/relay"; }

std::optional<Clock::time_point> HostileRelay::bad_sent_at() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->bad_sent_at_;
}

std::optional<Clock::time_point> HostileRelay::closed_at(std::size_t n) const {
    std::lock_guard lock(impl_->mutex_);
    // An n past the connections seen reads as nullopt, the same as a connection still open.
    return n < impl_->closed_.size() ? impl_->closed_[n] : std::nullopt;
}

}  // namespace test_relay
