// The relay's WebSocket on Linux: Boost.Beast, over OpenSSL for wss with the chain checked against the built-in
// roots and the host name checked. This file holds the client and the plain connection; ws_tls_linux.cpp the TLS one.
#include <boost/asio/ssl/context.hpp>

#include "ws_beast_linux.hpp"

namespace varkolin::lan {

namespace beast_ws {

asio::awaitable<Result<void>> connect_tcp(beast::tcp_stream& stream, const WsUrl& url, Watchdog& watchdog,
                                          tcp::resolver& resolver) {
    const std::string port = std::to_string(url.port);
    auto [rec, answers] = co_await resolver.async_resolve(url.host, port, use_tuple);
    // Checked before the error code: a fired watchdog cancels the resolve, and the cancellation's
    // error would otherwise be reported instead of the timeout.
    if (watchdog.fired()) co_return Error(text::kWsTimeout);
    if (rec) co_return Error("ws: " + rec.message());
    // Tries the resolved addresses in turn until one connects.
    auto [cec, ep] = co_await stream.async_connect(answers, use_tuple);
    (void)ep;
    if (watchdog.fired()) co_return Error(text::kWsTimeout);
    if (cec) co_return Error("ws: " + cec.message());
    co_return Result<void>{};
}

}  // namespace beast_ws

namespace {

using namespace beast_ws;

asio::awaitable<Result<std::unique_ptr<RelayLink>>> open_plain(const asio::any_io_executor& exec, const WsUrl& url,
                                                               std::chrono::milliseconds limit) {
    tcp::resolver resolver(exec);
    websocket::stream<DropOnTeardown<beast::tcp_stream>> ws(exec);
    // The callback holds `resolver` and `ws` by reference, so the watchdog must be declared after
    // both: it is destroyed first, and its destructor disarms it.
    Watchdog watchdog(exec, Clock::now() + limit, [&] {
        resolver.cancel();
        beast::get_lowest_layer(ws).close();
    });
    if (auto r = co_await connect_tcp(beast::get_lowest_layer(ws), url, watchdog, resolver); !r)
        co_return std::move(r).error();
    if (auto r = co_await upgrade(ws, url, watchdog); !r) co_return std::move(r).error();
    // Disarm before checking: a watchdog that fired just as the upgrade succeeded has already
    // closed the socket, so the link would be dead.
    watchdog.disarm();
    if (watchdog.fired()) co_return Error(text::kWsTimeout);
    // The moved-from `ws` is still referenced by the watchdog's callback, which no longer runs
    // once disarmed.
    co_return std::unique_ptr<RelayLink>(std::make_unique<WsLink<DropOnTeardown<beast::tcp_stream>>>(std::move(ws)));
}

class BeastClient final : public WsClient {
public:
    explicit BeastClient(TransportSettings settings) : settings_(std::move(settings)) {}

    asio::awaitable<Result<std::unique_ptr<RelayLink>>> open(const WsUrl& url,
                                                             std::chrono::milliseconds limit) override {
        const auto exec = co_await asio::this_coro::executor;
        Result<std::unique_ptr<RelayLink>> opened = Error("ws: not opened");
        if (url.secure) {
            // The TLS context is built on the first wss open and reused afterwards. If setting it
            // up fails, `tls_` stays empty, so the next wss open tries again.
            if (!tls_) {
                auto ctx = std::make_unique<ssl::context>(ssl::context::tls_client);
                error_code ec;
                ctx->set_verify_mode(ssl::verify_peer, ec);
                if (!ec) ctx->load_verify_file(settings_.roots_file, ec);
                if (ec) co_return Error("ws: root certificates: " + ec.message());
                tls_ = std::move(ctx);
            }
            // Every wss link shares this one context, which must outlive them all. The client
            // keeps it for its own lifetime.
            opened = co_await open_tls(exec, url, limit, *tls_);
        } else {
            opened = co_await open_plain(exec, url, limit);
        }
        co_return opened;
    }

private:
    TransportSettings settings_;
    std::unique_ptr<ssl::context> tls_;
};

}  // namespace

std::unique_ptr<WsClient> make_ws_client(const TransportSettings& settings) {
    return std::make_unique<BeastClient>(settings);
}

}  // namespace varkolin::lan
