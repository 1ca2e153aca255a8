/*
 * Encodes and decodes relay frames, each beginning with the magic, version and type bytes that
 * write_header writes and header_type checks. The builders use fixed offsets: the 16-byte session
 * token sits at bytes 3 to 18, followed by a destination octet at byte 19 or a big-endian field.
 * Each decoder rejects a frame shorter than its type's minimum before it reads any offset.
 * accept_handshake and accept_link share read_welcome and differ in which frame types they pass
 * through.
 */
#include "varkolin/frame.hpp"

#include <algorithm>

namespace varkolin::frame {
namespace {

void write_header(std::uint8_t* out, FrameType type) {
    out[0] = kMagic;
    out[1] = kVersion;
    out[2] = static_cast<std::uint8_t>(type);
}

// Frames with a foreign magic or version byte, or without a type, never count.
std::optional<FrameType> header_type(Bytes frame) {
    if (frame.size() < 3 || frame[0] != kMagic || frame[1] != kVersion) return std::nullopt;
    return static_cast<FrameType>(frame[2]);
}

// Reads the token from bytes 3 to 18 and the octet from byte 19, with no size check of its own:
// callers pass only frames of at least kWelcomeMin bytes.
Welcome read_welcome(Bytes frame) {
    Welcome w{};
    std::copy_n(frame.begin() + 3, w.token.size(), w.token.begin());
    w.octet = frame[19];
    return w;
}

}  // namespace

// Unlisted codes, 4 among them, fall through to "refused".
std::string_view refusal_word(std::uint8_t code) {
    switch (code) {
        case 1: return "bad_ticket";
        case 2: return "expired";
        case 3: return "revoked";
        case 5: return "closed";
        default: return "refused";
    }
}

std::vector<std::uint8_t> build_hello(std::string_view ticket) {
    std::vector<std::uint8_t> out(5 + ticket.size());
    write_header(out.data(), FrameType::Hello);
    // The length field is the size cut to 16 bits: a 70000-byte ticket writes 4464 (70000 -
    // 65536), and all 70000 bytes still follow.
    const auto n = static_cast<std::uint16_t>(ticket.size());
    out[3] = static_cast<std::uint8_t>(n >> 8);
    out[4] = static_cast<std::uint8_t>(n);
    std::copy(ticket.begin(), ticket.end(), out.begin() + 5);
    return out;
}

std::size_t write_forward_header(std::span<std::uint8_t, kForwardHeader> out, const SessionToken& token,
                                 std::uint8_t dest_octet) {
    write_header(out.data(), FrameType::Forward);
    std::copy(token.begin(), token.end(), out.begin() + 3);
    out[19] = dest_octet;
    return kForwardHeader;
}

std::vector<std::uint8_t> build_forward(const SessionToken& token, std::uint8_t dest_octet, Bytes sealed) {
    std::vector<std::uint8_t> out(kForwardHeader + sealed.size());
    write_forward_header(std::span<std::uint8_t, kForwardHeader>(out.data(), kForwardHeader), token, dest_octet);
    std::copy(sealed.begin(), sealed.end(), out.begin() + kForwardHeader);
    return out;
}

std::array<std::uint8_t, kPingSize> build_ping(const SessionToken& token, std::uint64_t send_ms,
                                               std::optional<std::uint32_t> last_rtt_ms) {
    std::array<std::uint8_t, kPingSize> out{};
    write_header(out.data(), FrameType::Ping);
    std::copy(token.begin(), token.end(), out.begin() + 3);
    write_u64(out.data() + 19, send_ms);
    // The cap keeps a measured time off 65535, which stands for no measurement; 70000 ms goes out
    // as 65534 in bytes 27 and 28, big-endian.
    const std::uint16_t rtt =
        last_rtt_ms ? static_cast<std::uint16_t>(std::min<std::uint32_t>(*last_rtt_ms, 65534)) : kNoRtt;
    out[27] = static_cast<std::uint8_t>(rtt >> 8);
    out[28] = static_cast<std::uint8_t>(rtt);
    return out;
}

std::array<std::uint8_t, kByeSize> build_bye(const SessionToken& token) {
    std::array<std::uint8_t, kByeSize> out{};
    write_header(out.data(), FrameType::Bye);
    std::copy(token.begin(), token.end(), out.begin() + 3);
    return out;
}

std::array<std::uint8_t, kProbeSize> build_probe(std::uint64_t nonce) {
    std::array<std::uint8_t, kProbeSize> out{};
    write_header(out.data(), FrameType::Probe);
    write_u64(out.data() + 3, nonce);
    return out;
}

std::optional<HandshakeFrame> accept_handshake(Bytes frame) {
    const auto type = header_type(frame);
    if (!type) return std::nullopt;
    if (*type == FrameType::Welcome && frame.size() >= kWelcomeMin) return read_welcome(frame);
    // During the handshake an ask-again refusal is dropped like any unknown frame rather than
    // reported.
    if (*type == FrameType::Refused && frame.size() >= kRefusedMin && frame[3] != kRefusedAskAgain)
        return Refusal{frame[3]};
    return std::nullopt;
}

std::optional<LinkFrame> accept_link(Bytes frame) {
    const auto type = header_type(frame);
    if (!type) return std::nullopt;
    switch (*type) {
        case FrameType::Welcome:
            if (frame.size() >= kWelcomeMin) return read_welcome(frame);
            break;
        case FrameType::Deliver:
            // The packet is a view into the caller's datagram and is valid only while that buffer
            // lives.
            if (frame.size() >= kDeliverMin) return Deliver{frame[3], frame.subspan(4)};
            break;
        case FrameType::Pong:
            if (frame.size() >= kPongMin) return Pong{read_u64(frame.data() + 3)};
            break;
        case FrameType::Refused:
            if (frame.size() >= kRefusedMin) {
                if (frame[3] == kRefusedAskAgain) return AskAgain{};
                return Refusal{frame[3]};
            }
            break;
        default: break;
    }
    return std::nullopt;
}

bool is_probe_reply(Bytes datagram, std::uint64_t nonce) {
    // The reply must carry this nonce, so a reply echoing a different nonce does not count.
    return datagram.size() >= kProbeReplyMin && header_type(datagram) == FrameType::ProbeReply &&
           read_u64(datagram.data() + 3) == nonce;
}

}  // namespace varkolin::frame
