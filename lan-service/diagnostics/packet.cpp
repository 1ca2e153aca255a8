/*
 * Builds and reads the raw IPv4 packets used by the diagnostics. ICMP echo requests and UDP probes
 * are built on top of build_ipv4, which also fills in the header checksum. read_ipv4 checks the
 * version and lengths and rejects fragments, and the answer and matching functions all start from
 * it. echo_answer turns a request into its reply for EchoDevice, while is_echo_reply and
 * is_udp_probe_echo let the probe recognise answers queued by ProbeDevice.
 */
#include "packet.hpp"

#include <algorithm>

namespace varkolin::lan {

namespace {

constexpr std::uint8_t kIcmp = 1;
constexpr std::uint8_t kTcp = 6;
constexpr std::uint8_t kUdp = 17;
constexpr std::uint8_t kEchoRequest = 8;
constexpr std::uint8_t kEchoReply = 0;

// Big-endian; the caller must make sure that at + 1 is within the span.
std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

}  // namespace

// A one's-complement sum of 16-bit big-endian words, where an odd last byte counts as the high
// byte with a zero low byte. Carries are folded back in: the words 0xFFFF and 0x0002 sum to
// 0x10001, fold to 0x0002, and the result is ~0x0002 = 0xFFFD.
std::uint16_t internet_checksum(std::span<const std::uint8_t> bytes) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) sum += static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    if (i < bytes.size()) sum += static_cast<std::uint32_t>(bytes[i] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

std::vector<std::uint8_t> build_ipv4(std::uint8_t protocol, Ipv4Address src, Ipv4Address dst,
                                     std::span<const std::uint8_t> payload) {
    // The zero fill leaves no options, and zero ID, flags and fragment offset. The header checksum
    // is computed while its own field is still zero and covers only the 20 header bytes, before
    // the payload is copied in.
    std::vector<std::uint8_t> p(20 + payload.size(), 0);
    p[0] = 0x45;
    put16(p, 2, static_cast<std::uint16_t>(p.size()));
    p[8] = 64;
    p[9] = protocol;
    std::copy(src.begin(), src.end(), p.begin() + 12);
    std::copy(dst.begin(), dst.end(), p.begin() + 16);
    put16(p, 10, internet_checksum(std::span(p).first(20)));
    std::copy(payload.begin(), payload.end(), p.begin() + 20);
    return p;
}

std::vector<std::uint8_t> build_icmp_echo(Ipv4Address src, Ipv4Address dst, std::uint16_t seq) {
    std::vector<std::uint8_t> icmp(8, 0);
    icmp[0] = kEchoRequest;
    put16(icmp, 4, kEchoIdentifier);
    put16(icmp, 6, seq);
    icmp.insert(icmp.end(), kEchoData.begin(), kEchoData.end());
    // The ICMP checksum covers the header and the data, with the checksum field still zero.
    put16(icmp, 2, internet_checksum(icmp));
    return build_ipv4(kIcmp, src, dst, icmp);
}

std::vector<std::uint8_t> build_udp_probe(Ipv4Address src, Ipv4Address dst, std::uint16_t src_port,
                                          std::uint16_t dst_port) {
    std::vector<std::uint8_t> udp(8, 0);
    put16(udp, 0, src_port);
    put16(udp, 2, dst_port);
    // The UDP checksum stays zero, which IPv4 treats as no checksum.
    put16(udp, 4, static_cast<std::uint16_t>(8 + kUdpProbeData.size()));
    udp.insert(udp.end(), kUdpProbeData.begin(), kUdpProbeData.end());
    return build_ipv4(kUdp, src, dst, udp);
}

std::optional<Ipv4Packet> read_ipv4(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 20 || bytes[0] >> 4 != 4) return std::nullopt;
    // The low nibble counts 32-bit words, so 0x45 gives 20 bytes. Bytes beyond the total length
    // are trimmed by first(total) below.
    const std::size_t header = static_cast<std::size_t>(bytes[0] & 0x0F) * 4;
    const std::size_t total = be16(bytes, 2);
    if (header < 20 || total > bytes.size() || total < header) return std::nullopt;
    // The mask 0x3FFF covers the more-fragments flag and the 13-bit offset, so a set
    // don't-fragment bit (0x4000) is still accepted.
    if ((be16(bytes, 6) & 0x3FFF) != 0) return std::nullopt;  // more fragments, or an offset: a fragment
    Ipv4Packet p;
    p.bytes = bytes.first(total);
    p.header = header;
    p.protocol = bytes[9];
    std::copy_n(bytes.begin() + 12, 4, p.src.begin());
    std::copy_n(bytes.begin() + 16, 4, p.dst.begin());
    return p;
}

std::optional<std::vector<std::uint8_t>> echo_answer(std::span<const std::uint8_t> packet) {
    const auto ip = read_ipv4(packet);
    if (!ip) return std::nullopt;
    const std::size_t h = ip->header;
    const std::size_t body = ip->bytes.size() - h;
    const bool udp = ip->protocol == kUdp && body >= 4;
    // An echo request too short to hold its checksum cannot be answered correctly, so it is not answered.
    const bool ping = ip->protocol == kIcmp && body >= 4 && ip->bytes[h] == kEchoRequest;
    if (!udp && !ping) return std::nullopt;

    // The copy ends at the IP total length, so any trailing bytes are not echoed.
    std::vector<std::uint8_t> out(ip->bytes.begin(), ip->bytes.end());
    // Swapping both addresses (and both ports) leaves the header and UDP checksums valid.
    std::swap_ranges(out.begin() + 12, out.begin() + 16, out.begin() + 16);
    if (udp) {
        // Swaps the source and destination ports at the start of the UDP header.
        std::swap_ranges(out.begin() + static_cast<std::ptrdiff_t>(h), out.begin() + static_cast<std::ptrdiff_t>(h + 2),
                         out.begin() + static_cast<std::ptrdiff_t>(h + 2));
    } else {
        out[h] = kEchoReply;
        // The checksum field is zeroed before the ICMP part is summed again, from its type byte to
        // the packet's end.
        put16(out, h + 2, 0);
        put16(out, h + 2, internet_checksum(std::span(out).subspan(h)));
    }
    return out;
}

bool is_echo_reply(std::span<const std::uint8_t> packet, std::uint16_t seq) {
    const auto ip = read_ipv4(packet);
    if (!ip || ip->protocol != kIcmp) return false;
    const auto icmp = ip->body();
    // The size check makes the identifier and sequence fields readable.
    return icmp.size() >= 8 && icmp[0] == kEchoReply && be16(icmp, 4) == kEchoIdentifier && be16(icmp, 6) == seq;
}

bool is_udp_probe_echo(std::span<const std::uint8_t> packet, Ipv4Address target, std::uint16_t port,
                       std::uint16_t src_port) {
    const auto ip = read_ipv4(packet);
    // TCP is accepted as well as UDP. The ports are compared crosswise: the answer's source port
    // must be the probe's destination port.
    if (!ip || ip->src != target || (ip->protocol != kUdp && ip->protocol != kTcp)) return false;
    const auto body = ip->body();
    if (body.size() < 4 || be16(body, 0) != port || be16(body, 2) != src_port) return false;
    const auto& all = ip->bytes;
    // The probe data must be the packet's last bytes, checked from the end of the whole packet
    // rather than at a fixed offset.
    return all.size() >= kUdpProbeData.size() &&
           std::equal(kUdpProbeData.begin(), kUdpProbeData.end(),
                      all.end() - static_cast<std::ptrdiff_t>(kUdpProbeData.size()));
}

void EchoDevice::write(std::span<const std::uint8_t> packet) {
    // Packets that echo_answer declines get no answer.
    if (auto answer = echo_answer(packet)) sink_(*answer);
}

void ProbeDevice::write(std::span<const std::uint8_t> packet) {
    // try_send's result is ignored, so a packet the channel does not take at once is lost.
    channel_->try_send(boost::system::error_code{}, std::vector<std::uint8_t>(packet.begin(), packet.end()));
}

}  // namespace varkolin::lan
