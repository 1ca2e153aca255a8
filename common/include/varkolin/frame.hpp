// Relay frames: the wire format between a lobby member and the relay. One frame is one UDP datagram or one
// binary WebSocket message. Pure encoding and decoding, no I/O; shared by the LAN service and the client's probe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace varkolin::frame {

inline constexpr std::uint8_t kMagic = 0x44;
inline constexpr std::uint8_t kVersion = 0x01;

enum class FrameType : std::uint8_t {
    Hello = 1,
    Welcome = 2,
    Forward = 3,
    Deliver = 4,
    Ping = 5,
    Pong = 6,
    Bye = 7,
    Probe = 8,
    ProbeReply = 9,
    Refused = 15,
};

using SessionToken = std::array<std::uint8_t, 16>;
using Bytes = std::span<const std::uint8_t>;

// Fixed sizes of the frames the system sends and the smallest ones it accepts.
inline constexpr std::size_t kForwardHeader = 20;  // then the sealed packet
inline constexpr std::size_t kPingSize = 29;
inline constexpr std::size_t kByeSize = 19;
inline constexpr std::size_t kProbeSize = 11;
inline constexpr std::size_t kWelcomeMin = 24;
inline constexpr std::size_t kDeliverMin = 5;
inline constexpr std::size_t kPongMin = 11;
inline constexpr std::size_t kProbeReplyMin = 11;
inline constexpr std::size_t kRefusedMin = 4;
// Refusal code that asks the member to send HELLO again.
inline constexpr std::uint8_t kRefusedAskAgain = 4;
// The last-round-trip field of a PING before any PONG was measured on the link.
inline constexpr std::uint16_t kNoRtt = 65535;

// The refusal's reason word: "bad_ticket", "expired", "revoked", "refused" or "closed".
std::string_view refusal_word(std::uint8_t code);

// ---- frames the system sends ----

// HELLO: magic, version, type 1, the ticket's length (low 16 bits) and the ticket.
std::vector<std::uint8_t> build_hello(std::string_view ticket);

// FORWARD header (20 bytes) into out[0..20); the sealed packet follows at out[20..]. Returns 20.
std::size_t write_forward_header(std::span<std::uint8_t, kForwardHeader> out, const SessionToken& token,
                                 std::uint8_t dest_octet);
std::vector<std::uint8_t> build_forward(const SessionToken& token, std::uint8_t dest_octet, Bytes sealed);

// PING: the send time in milliseconds since the relay task began, and the last round-trip time of the link
// (capped at 65534; absent is 65535).
std::array<std::uint8_t, kPingSize> build_ping(const SessionToken& token, std::uint64_t send_ms,
                                               std::optional<std::uint32_t> last_rtt_ms);
std::array<std::uint8_t, kByeSize> build_bye(const SessionToken& token);
std::array<std::uint8_t, kProbeSize> build_probe(std::uint64_t nonce);

// ---- frames the system accepts ----

struct Welcome {
    SessionToken token;
    std::uint8_t octet;
    bool operator==(const Welcome&) const = default;
};
struct Refusal {
    std::uint8_t code;
    bool operator==(const Refusal&) const = default;
};
struct Deliver {
    std::uint8_t sender_octet;
    Bytes sealed;  // a view into the frame
};
struct Pong {
    std::uint64_t echoed_ms;
    bool operator==(const Pong&) const = default;
};
struct AskAgain {
    bool operator==(const AskAgain&) const = default;
};

// During the handshake only an accepted WELCOME or a REFUSED with a code other than 4 counts.
using HandshakeFrame = std::variant<Welcome, Refusal>;
std::optional<HandshakeFrame> accept_handshake(Bytes frame);

// On an established link: WELCOME replaces the token, DELIVER carries a packet, PONG a round-trip sample,
// REFUSED code 4 asks for HELLO again, another code ends the link. Anything else is ignored (nullopt).
using LinkFrame = std::variant<Welcome, Deliver, Pong, AskAgain, Refusal>;
std::optional<LinkFrame> accept_link(Bytes frame);

// The probe's rule: a PROBE_REPLY of at least 11 bytes echoing the nonce.
bool is_probe_reply(Bytes datagram, std::uint64_t nonce);

// Big-endian helpers, shared with whoever reads the other side of the protocol.
inline std::uint64_t read_u64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}
inline void write_u64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<std::uint8_t>(v);
        v >>= 8;
    }
}

}  // namespace varkolin::frame
