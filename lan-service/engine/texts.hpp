// The LAN service's texts that its clients, its log and its tests rely on, byte for byte. Each is named here
// once; the code that reports a case uses the name.
#pragma once

namespace varkolin::lan::text {

// Connect validation and the engine.
inline constexpr const char* kBadIpv4 = "invalid IPv4 address syntax";
inline constexpr const char* kAddressNotIpv4 = "address is not an IPv4 address";
inline constexpr const char* kAddressOutside =
    "address must be inside 10.77.0.1\xE2\x80\x93"
    "254";
inline constexpr const char* kNoRelayEndpoint = "no relay endpoint";
inline constexpr const char* kRelayHostNotAllowed = "relay host not allowed: ";
inline constexpr const char* kRelayWsNotAllowed = "relay WebSocket not allowed: ";
inline constexpr const char* kMalformedTicket = "malformed ticket";
inline constexpr const char* kBadBase64 = "invalid base64 text";
inline constexpr const char* kKeyNotBase64 = "lobby key is not base64";
inline constexpr const char* kKeySize = "lobby key must be 32 bytes, got ";
inline constexpr const char* kNotConnected = "not connected to a lobby";
inline constexpr const char* kOtherUsersLobby = "the lobby connection belongs to another user";
inline constexpr const char* kAdapterPrefix = "adapter: ";
inline constexpr const char* kUnreachablePrefix = "unreachable: ";

// Why a relay link went down.
inline constexpr const char* kRelaySilent = "relay stopped answering";
inline constexpr const char* kNoRelayAddress = "no relay address";
inline constexpr const char* kUdpNoAnswer = "udp: no answer";
inline constexpr const char* kWsNoAnswer = "ws: no answer";
inline constexpr const char* kWsTimeout = "ws: timeout";
inline constexpr const char* kConnectionReset = "connection reset";

// The service host.
inline constexpr const char* kSystemCall = "IO error in winapi call";
inline constexpr const char* kBadRequestPrefix = "bad request: ";
inline constexpr const char* kServiceDidNotStop = "the Varkolin LAN service did not stop";

// The debug forms of optional values in the diagnostics' output: "Some(…)" and "None".
inline constexpr const char* kSomeOpen = "Some(";
inline constexpr const char* kSomeClose = ")";
inline constexpr const char* kNone = "None";

}  // namespace varkolin::lan::text
