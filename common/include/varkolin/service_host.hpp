// The web service's host, one build setting shared by every part of the system, and the rules for which relay
// endpoints a lobby connection or a ping probe may use.
#pragma once

#include <string>
#include <string_view>

namespace varkolin {

// The service host as built in (VARKOLIN_SERVICE_HOST), for example "varkolin.ir"; test builds may carry a port.
std::string_view service_host();
// "https://" followed by the service host.
std::string service_origin();

// Whether relays on this machine ("localhost", "127.0.0.1") are taken: only where the caller allows them (test
// builds, and programs that run with no more rights than their user).
enum class LoopbackRelays : bool { Refused = false, Allowed = true };

// Whether this build's service host is itself on this machine (a build pointed at the local stand-in): such a
// build is a test build, and its relays are on this machine too.
bool service_host_is_loopback(std::string_view service = service_host());

// A relay host given as text: the service host, "www." + service host, or, when allowed, "localhost" or
// "127.0.0.1", byte for byte.
bool relay_host_allowed(std::string_view host, LoopbackRelays loopback, std::string_view service = service_host());

// A WebSocket relay URL: "wss://<service host>/…", "wss://www.<service host>/…", or, when allowed, the loopback
// forms "ws://127.0.0.1:<port>…" and "ws://localhost:<port>…" (whose authority must be exactly host and port).
bool relay_ws_url_allowed(std::string_view url, LoopbackRelays loopback, std::string_view service = service_host());

}  // namespace varkolin
