// The relay's transports: UDP, and the WebSocket (plain only on loopback, else over TLS with the chain and the
// host name checked), and the relay task that runs on them.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "relay_channels.hpp"
#include "relay_link.hpp"
#include "udp_link.hpp"

namespace varkolin::lan {

// The root certificates a wss relay's chain must lead to: the public web roots (VARKOLIN_RELAY_ROOTS, a build
// setting).
const char* relay_roots_file();
// Any legal frame is far below this; a larger WebSocket message is refused.
inline constexpr std::size_t kWsMessageMax = 1 << 20;
// How long our close frame may take to go out once a WebSocket read has failed (a protocol error, a close from the
// relay); the socket is then closed without waiting for the relay's side.
inline constexpr std::chrono::milliseconds kWsCloseLimit{1000};

struct TransportSettings {
    std::string roots_file = relay_roots_file();  // tests point it at a test authority of their own
};

// Opens UDP and WebSocket links on the executor of the coroutine that asks.
std::shared_ptr<RelayConnector> socket_connector(TransportSettings settings = {});

// The relay task over the real transports: what the service's engine runs for each connection.
RelayRunner socket_relay(TransportSettings settings = {});

}  // namespace varkolin::lan
