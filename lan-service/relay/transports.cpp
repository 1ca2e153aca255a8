// The relay's transports as the relay task sees them: the UDP link, the WebSocket behind the platform's client,
// and the task on both.
#include "transports.hpp"

#include <charconv>

#include "relay_task.hpp"
#include "udp_link.hpp"
#include "ws_link.hpp"

namespace varkolin::lan {

Result<WsUrl> parse_ws_url(std::string_view url) {
    WsUrl out;
    if (url.starts_with("wss://")) {
        out.secure = true;
        url.remove_prefix(6);
    } else if (url.starts_with("ws://")) {
        url.remove_prefix(5);
    } else {
        return Error("not a WebSocket URL");
    }
    // The authority ends at the first '/', '?' or '#'; when none is present, the whole remainder
    // is the authority.
    const auto slash = url.find_first_of("/?#");
    const std::string_view authority = url.substr(0, slash);
    std::string_view rest = slash == std::string_view::npos ? std::string_view{} : url.substr(slash);
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    // An empty path becomes "/", and a bare query gets "/" in front of it.
    out.target = rest.empty() ? "/" : rest.starts_with('?') ? "/" + std::string(rest) : std::string(rest);
    if (authority.find('@') != std::string_view::npos) return Error("user info in a relay URL");

    std::string_view host = authority;
    std::string_view port;
    // A bracketed address such as "[::1]:9000" gives host "::1" and port "9000". Any text after
    // ']' other than ':port' is refused.
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return Error("bad host in URL");
        host = authority.substr(1, close - 1);
        const auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return Error("bad host in URL");
            port = after.substr(1);
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return Error("no host in URL");
    // Without an explicit port, wss uses 443 and ws uses 80. A given port must be all digits,
    // between 1 and 65535.
    unsigned port_value = out.secure ? 443 : 80;
    if (!port.empty()) {
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), port_value);
        if (ec != std::errc{} || end != port.data() + port.size() || port_value == 0 || port_value > 65535)
            return Error("bad port in URL");
    }
    // Plain WebSocket only to this machine; anything else must be TLS.
    if (!out.secure && host != "127.0.0.1" && host != "localhost") return Error("plain ws only on loopback");
    out.host = std::string(host);
    out.port = static_cast<std::uint16_t>(port_value);
    // The Host header keeps the authority as written, with its port and brackets.
    out.host_header = std::string(authority);
    return out;
}

namespace {

// One WebSocket client, built from the settings, serves every open_ws of this connector. Each
// open_udp makes a fresh socket.
class SocketConnector final : public RelayConnector {
public:
    explicit SocketConnector(const TransportSettings& settings) : ws_(make_ws_client(settings)) {}

    asio::awaitable<Result<std::unique_ptr<RelayLink>>> open_udp(const UdpEndpoint& at) override {
        return open_udp_link(at);
    }

    asio::awaitable<Result<std::unique_ptr<RelayLink>>> open_ws(const std::string& url,
                                                                std::chrono::milliseconds limit) override {
        auto parsed = parse_ws_url(url);
        // Parse errors reach the engine with the prefix "ws: ".
        if (!parsed) co_return Error("ws: " + parsed.error().full());
        auto opening = ws_->open(*parsed, limit);
        auto opened = co_await std::move(opening);
        co_return opened;
    }

private:
    std::unique_ptr<WsClient> ws_;
};

}  // namespace

std::shared_ptr<RelayConnector> socket_connector(TransportSettings settings) {
    return std::make_shared<SocketConnector>(settings);
}

// Each call of the runner builds its own connector, so every connection gets its own WebSocket
// client from the same settings.
RelayRunner socket_relay(TransportSettings settings) {
    return [settings = std::move(settings)](RelayParams params, std::shared_ptr<CommandChannel> commands,
                                            std::shared_ptr<EventChannel> events) {
        return run_relay_task(std::move(params), std::move(commands), std::move(events), socket_connector(settings));
    };
}

}  // namespace varkolin::lan
