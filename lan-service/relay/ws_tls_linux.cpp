// The relay's WebSocket on Linux over TLS (OpenSSL through Asio), in a file of its own so it compiles beside the
// plain connection's.
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "ws_beast_linux.hpp"

namespace varkolin::lan::beast_ws {

asio::awaitable<Result<std::unique_ptr<RelayLink>>> open_tls(const asio::any_io_executor& exec, const WsUrl& url,
                                                             std::chrono::milliseconds limit, ssl::context& tls) {
    using Tls = DropOnTeardown<beast::ssl_stream<beast::tcp_stream>>;
    tcp::resolver resolver(exec);
    websocket::stream<Tls> ws(exec, tls);
    Watchdog watchdog(exec, Clock::now() + limit, [&] {
        resolver.cancel();
        beast::get_lowest_layer(ws).close();
    });
    if (auto r = co_await connect_tcp(beast::get_lowest_layer(ws), url, watchdog, resolver); !r)
        co_return std::move(r).error();

    auto& stream = ws.next_layer().next_layer();
    // The server name goes out in the handshake, and the certificate must name the same host.
    if (!SSL_set_tlsext_host_name(stream.native_handle(), url.host.c_str()))
        co_return Error("ws: cannot set the TLS server name");
    error_code vec;
    stream.set_verify_callback(ssl::host_name_verification(url.host), vec);
    if (vec) co_return Error("ws: " + vec.message());
    auto [hec] = co_await stream.async_handshake(ssl::stream_base::client, use_tuple);
    if (hec) co_return Error(watchdog.fired() ? text::kWsTimeout : "ws: " + hec.message());

    if (auto r = co_await upgrade(ws, url, watchdog); !r) co_return std::move(r).error();
    watchdog.disarm();
    if (watchdog.fired()) co_return Error(text::kWsTimeout);
    co_return std::unique_ptr<RelayLink>(std::make_unique<WsLink<Tls>>(std::move(ws)));
}

}  // namespace varkolin::lan::beast_ws
