// The relay's WebSocket on Linux: Boost.Beast, over OpenSSL for wss with the chain checked against the built-in
// roots and the host name checked.
#include "ws_link.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <array>
#include <cerrno>

#include "texts.hpp"
#include "watchdog.hpp"

namespace varkolin::lan {

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// ---------------------------------------------------------------- links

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

// ---------------------------------------------------------------- connector

class BeastClient final : public WsClient {
public:
    explicit BeastClient(TransportSettings settings) : settings_(std::move(settings)) {}

    asio::awaitable<Result<std::unique_ptr<RelayLink>>> open(const WsUrl& url,
                                                             std::chrono::milliseconds limit) override {
        const auto exec = co_await asio::this_coro::executor;
        Result<std::unique_ptr<RelayLink>> opened = Error("ws: not opened");
        if (url.secure)
            opened = co_await open_wss(exec, url, limit);
        else
            opened = co_await open_plain(exec, url, limit);
        co_return opened;
    }

private:
    // Name resolution and TCP connect under the connect watchdog.
    asio::awaitable<Result<void>> connect_tcp(beast::tcp_stream& stream, const WsUrl& url, Watchdog& watchdog,
                                              tcp::resolver& resolver) {
        const std::string port = std::to_string(url.port);
        auto [rec, answers] = co_await resolver.async_resolve(url.host, port, use_tuple);
        if (watchdog.fired()) co_return Error(text::kWsTimeout);
        if (rec) co_return Error("ws: " + rec.message());
        auto [cec, ep] = co_await stream.async_connect(answers, use_tuple);
        (void)ep;
        if (watchdog.fired()) co_return Error(text::kWsTimeout);
        if (cec) co_return Error("ws: " + cec.message());
        co_return Result<void>{};
    }

    template <class Next>
    asio::awaitable<Result<void>> upgrade(websocket::stream<Next>& ws, const WsUrl& url, const Watchdog& watchdog) {
        auto [ec] = co_await ws.async_handshake(url.host_header, url.target, use_tuple);
        if (ec) co_return Error(watchdog.fired() ? text::kWsTimeout : "ws: " + ec.message());
        co_return Result<void>{};
    }

    asio::awaitable<Result<std::unique_ptr<RelayLink>>> open_plain(const asio::any_io_executor& exec, const WsUrl& url,
                                                                   std::chrono::milliseconds limit) {
        tcp::resolver resolver(exec);
        websocket::stream<DropOnTeardown<beast::tcp_stream>> ws(exec);
        Watchdog watchdog(exec, Clock::now() + limit, [&] {
            resolver.cancel();
            beast::get_lowest_layer(ws).close();
        });
        if (auto r = co_await connect_tcp(beast::get_lowest_layer(ws), url, watchdog, resolver); !r)
            co_return std::move(r).error();
        if (auto r = co_await upgrade(ws, url, watchdog); !r) co_return std::move(r).error();
        watchdog.disarm();
        if (watchdog.fired()) co_return Error(text::kWsTimeout);
        co_return std::unique_ptr<RelayLink>(
            std::make_unique<WsLink<DropOnTeardown<beast::tcp_stream>>>(std::move(ws)));
    }

    asio::awaitable<Result<std::unique_ptr<RelayLink>>> open_wss(const asio::any_io_executor& exec, const WsUrl& url,
                                                                 std::chrono::milliseconds limit) {
        using Tls = DropOnTeardown<beast::ssl_stream<beast::tcp_stream>>;
        if (!tls_) {
            auto ctx = std::make_unique<ssl::context>(ssl::context::tls_client);
            error_code ec;
            ctx->set_verify_mode(ssl::verify_peer, ec);
            if (!ec) ctx->load_verify_file(settings_.roots_file, ec);
            if (ec) co_return Error("ws: root certificates: " + ec.message());
            tls_ = std::move(ctx);
        }
        tcp::resolver resolver(exec);
        websocket::stream<Tls> ws(exec, *tls_);
        Watchdog watchdog(exec, Clock::now() + limit, [&] {
            resolver.cancel();
            beast::get_lowest_layer(ws).close();
        });
        if (auto r = co_await connect_tcp(beast::get_lowest_layer(ws), url, watchdog, resolver); !r)
            co_return std::move(r).error();

        auto& tls = ws.next_layer().next_layer();
        // The server name goes out in the handshake, and the certificate must name the same host.
        if (!SSL_set_tlsext_host_name(tls.native_handle(), url.host.c_str()))
            co_return Error("ws: cannot set the TLS server name");
        error_code vec;
        tls.set_verify_callback(ssl::host_name_verification(url.host), vec);
        if (vec) co_return Error("ws: " + vec.message());
        auto [hec] = co_await tls.async_handshake(ssl::stream_base::client, use_tuple);
        if (hec) co_return Error(watchdog.fired() ? text::kWsTimeout : "ws: " + hec.message());

        if (auto r = co_await upgrade(ws, url, watchdog); !r) co_return std::move(r).error();
        watchdog.disarm();
        if (watchdog.fired()) co_return Error(text::kWsTimeout);
        co_return std::unique_ptr<RelayLink>(std::make_unique<WsLink<Tls>>(std::move(ws)));
    }

    TransportSettings settings_;
    std::unique_ptr<ssl::context> tls_;
};

}  // namespace

std::unique_ptr<WsClient> make_ws_client(const TransportSettings& settings) {
    return std::make_unique<BeastClient>(settings);
}

}  // namespace varkolin::lan
