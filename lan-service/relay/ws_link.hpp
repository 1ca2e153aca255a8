// The relay's WebSocket: the address rules every system shares, and the platform's client behind one small
// interface (ws_link_linux: Boost.Beast over OpenSSL; ws_link_windows: WinHTTP and the system's TLS).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "relay_link.hpp"
#include "transports.hpp"

namespace varkolin::lan {

// A relay's WebSocket address, taken apart.
struct WsUrl {
    bool secure = false;
    std::string host;         // without the brackets of an IPv6 literal
    std::uint16_t port = 0;   // the scheme's default when the URL names none
    std::string target;       // path and query, at least "/"
    std::string host_header;  // the URL's authority as written
};

// Splits a ws:// or wss:// URL. Plain ws:// only to this machine (127.0.0.1, localhost); no user info.
Result<WsUrl> parse_ws_url(std::string_view url);

// The platform's WebSocket client. An error's text is the reason as the engine shows it: "ws: " and the client's
// error text, or text::kWsTimeout when the limit passed.
class WsClient {
public:
    virtual ~WsClient() = default;
    // Connected, through TLS for wss (chain and host name checked) and upgraded within `limit`.
    virtual asio::awaitable<Result<std::unique_ptr<RelayLink>>> open(const WsUrl& url,
                                                                     std::chrono::milliseconds limit) = 0;
};

std::unique_ptr<WsClient> make_ws_client(const TransportSettings& settings);

}  // namespace varkolin::lan
