// The relay's WebSocket on Linux, shared by the plain and the TLS connection's source files (each compiles one
// kind of link, so the two build side by side): Boost.Beast's link over the layer that tears the connection down at
// once, and the steps both connections take.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>

#include <array>
#include <chrono>
#include <memory>
#include <string>

#include "texts.hpp"
#include "varkolin/use_tuple.hpp"
#include "watchdog.hpp"
#include "ws_link.hpp"

namespace varkolin::lan::beast_ws {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;
using varkolin::use_tuple;

// The layer right under the WebSocket. After a closing handshake (ours, when the relay breaks the protocol, or an
// answer to the relay's close frame) Beast tears the connection down by waiting for the relay to end its side of
// TCP (or of TLS); a relay that holds the connection open would hold the failed read, and the link, with it. This
// layer's teardown closes the socket at once instead, so the read ends with its own error right after the close
// frame has gone out. Beast finds the teardown below by argument-dependent lookup.
template <class Next>
class DropOnTeardown {
public:
    using next_layer_type = Next;
    using executor_type = typename Next::executor_type;

    template <class... Args>
    explicit DropOnTeardown(Args&&... args) : next_(std::forward<Args>(args)...) {}

    executor_type get_executor() noexcept { return next_.get_executor(); }
    Next& next_layer() noexcept { return next_; }
    const Next& next_layer() const noexcept { return next_; }

    template <class Buffers, class Token>
    auto async_read_some(const Buffers& buffers, Token&& token) {
        return next_.async_read_some(buffers, std::forward<Token>(token));
    }
    template <class Buffers, class Token>
    auto async_write_some(const Buffers& buffers, Token&& token) {
        return next_.async_write_some(buffers, std::forward<Token>(token));
    }

private:
    Next next_;
};

template <class Next, class Handler>
void async_teardown(beast::role_type, DropOnTeardown<Next>& stream, Handler&& handler) {
    beast::get_lowest_layer(stream).close();
    asio::post(stream.get_executor(), beast::bind_front_handler(std::forward<Handler>(handler), error_code{}));
}

template <class Next>
class WsLink final : public RelayLink {
public:
    explicit WsLink(websocket::stream<Next> ws) : ws_(std::move(ws)) {
        ws_.binary(true);
        ws_.read_message_max(kWsMessageMax);
        // The client's timeouts, with a short closing handshake: our close frame may take that long to go out to a
        // relay that reads nothing, no longer.
        auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::client);
        timeouts.handshake_timeout = kWsCloseLimit;
        ws_.set_option(timeouts);
    }
    // The stream's operations keep its state alive: the socket is closed here, not when the last one ends.
    ~WsLink() override { close(); }
    WsLink(const WsLink&) = delete;
    WsLink& operator=(const WsLink&) = delete;

    Transport kind() const override { return Transport::Ws; }

    asio::awaitable<Result<frame::Bytes>> recv() override {
        for (;;) {
            buffer_.consume(buffer_.size());
            auto [ec, n] = co_await ws_.async_read(buffer_, use_tuple);
            (void)n;
            if (ec) close();  // a failed read ends the link: no further closing handshake is waited for
            // Once the relay's close frame has come, the error of the teardown that follows (the close reply
            // meeting a connection already gone) says nothing more: the relay closed the link.
            if (ec == websocket::error::closed || ec == asio::error::eof || ec == ssl::error::stream_truncated ||
                (ec && ws_.reason().code != websocket::close_code::none))
                ended_ = text::kConnectionReset;
            else if (ec)
                ended_ = ec.message();
            if (ec) co_return Error(ended_);
            if (!ws_.got_binary()) continue;  // text messages carry nothing for us
            const auto data = buffer_.cdata();
            co_return frame::Bytes(static_cast<const std::uint8_t*>(data.data()), data.size());
        }
    }

    asio::awaitable<Result<void>> send(asio::const_buffer head, asio::const_buffer tail) override {
        const std::array<asio::const_buffer, 2> parts{head, tail};
        auto [ec, n] = co_await ws_.async_write(parts, use_tuple);
        (void)n;
        // A send cut short by a receive that ended the link reports why the link ended.
        if (ec) co_return Error(ended_.empty() ? ec.message() : ended_);
        co_return Result<void>{};
    }

    void abort() override { close(); }
    void close() override { beast::get_lowest_layer(ws_).close(); }

private:
    websocket::stream<Next> ws_;
    beast::flat_buffer buffer_;
    std::string ended_;  // why a receive ended the link, once one has
};

// Name resolution and TCP connect under the connect watchdog (ws_link_linux.cpp).
asio::awaitable<Result<void>> connect_tcp(beast::tcp_stream& stream, const WsUrl& url, Watchdog& watchdog,
                                          tcp::resolver& resolver);

template <class Next>
asio::awaitable<Result<void>> upgrade(websocket::stream<Next>& ws, const WsUrl& url, const Watchdog& watchdog) {
    auto [ec] = co_await ws.async_handshake(url.host_header, url.target, use_tuple);
    if (ec) co_return Error(watchdog.fired() ? text::kWsTimeout : "ws: " + ec.message());
    co_return Result<void>{};
}

// The TLS connection: TCP, the TLS handshake with the chain checked against the roots in `tls` and the certificate
// naming the URL's host, then the upgrade, all within `limit` (ws_tls_linux.cpp).
asio::awaitable<Result<std::unique_ptr<RelayLink>>> open_tls(const asio::any_io_executor& exec, const WsUrl& url,
                                                             std::chrono::milliseconds limit, ssl::context& tls);

}  // namespace varkolin::lan::beast_ws
