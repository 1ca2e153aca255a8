/*
 * Decides which IPv4 packets may leave and enter the lobby network. Both directions first run the
 * packet through parse, which rejects malformed headers and fragments. filter_outbound allows
 * listed ICMP types, UDP broadcasts to game ports, and TCP or UDP to or from game ports. Each
 * game-port send is recorded in the state's FlowTable, and filter_inbound reads that table.
 * Inbound packets to other ports therefore pass only as replies to a recorded flow that is still
 * live.
 */
#include "filter.hpp"

#include <sodium.h>

#include <cstring>
#include <iterator>

namespace varkolin::lan {
namespace {

constexpr std::uint8_t kIcmp = 1, kTcp = 6, kUdp = 17;
constexpr std::uint32_t kAllowedIcmpTypes = 0x909;  // echo reply, unreachable, echo request, time exceeded

bool game_port(std::uint16_t p) { return p >= kGamePortFirst && p <= kGamePortLast; }

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

struct Parsed {
    std::array<std::uint8_t, 4> src;
    std::array<std::uint8_t, 4> dst;
    std::uint8_t protocol;
    bool has_ports = false;
    std::uint16_t src_port = 0, dst_port = 0;
    std::optional<std::uint8_t> icmp_type;  // ICMP with payload
};

// Header sanity: IPv4, lengths consistent, no fragment.
std::optional<Parsed> parse(std::span<const std::uint8_t> p) {
    // The total length must fit in the buffer; trailing bytes beyond it are allowed. The header
    // length must be at least 20 and within the total; for example, a first byte of 0x45 gives 20.
    if (p.size() < 20 || (p[0] >> 4) != 4) return std::nullopt;
    const std::size_t total = be16(&p[2]);
    const std::size_t ihl = static_cast<std::size_t>(p[0] & 0x0F) * 4;
    if (total > p.size() || ihl < 20 || ihl > total) return std::nullopt;
    // The mask keeps the more-fragments bit and the offset bits but not don't-fragment. Any of
    // them set means a fragment, and fragments are refused.
    if (((p[6] & 0x3F) | p[7]) != 0) return std::nullopt;
    Parsed out;
    std::memcpy(out.src.data(), &p[12], 4);
    std::memcpy(out.dst.data(), &p[16], 4);
    out.protocol = p[9];
    // Ports are read only when four transport bytes lie inside the total. Because the total
    // already fits the buffer, the reads at ihl stay in bounds.
    if ((out.protocol == kTcp || out.protocol == kUdp) && total - ihl >= 4) {
        out.has_ports = true;
        out.src_port = be16(&p[ihl]);
        out.dst_port = be16(&p[ihl + 2]);
    }
    // An ICMP packet with no body byte gets no type, so both filters drop it: it has no ports.
    if (out.protocol == kIcmp && total > ihl) out.icmp_type = p[ihl];
    return out;
}

bool in_lan(const std::array<std::uint8_t, 4>& a) { return a[0] == 10 && a[1] == 77 && a[2] == 0; }
bool is_broadcast(const std::array<std::uint8_t, 4>& a) {
    return (in_lan(a) && a[3] == 255) || (a[0] == 255 && a[1] == 255 && a[2] == 255 && a[3] == 255);
}
// The type < 32 check keeps the shift inside the 32-bit mask.
bool icmp_type_allowed(std::uint8_t type) { return type < 32 && ((kAllowedIcmpTypes >> type) & 1) != 0; }

}  // namespace

std::size_t FlowTable::Hash::operator()(const FlowKey& k) const {
    // The fields are packed into six bytes in a fixed order, so struct padding never reaches the
    // hash.
    const std::uint8_t bytes[6] = {
        static_cast<std::uint8_t>(k.remote_port >> 8), static_cast<std::uint8_t>(k.remote_port), k.protocol, k.peer,
        static_cast<std::uint8_t>(k.local_port >> 8),  static_cast<std::uint8_t>(k.local_port)};
    std::uint8_t out[crypto_shorthash_BYTES];
    crypto_shorthash(out, bytes, sizeof bytes, key.data());
    std::size_t h;
    std::memcpy(&h, out, sizeof h);
    return h;
}

// hash_function returns a copy, so the key is filled in that copy and the map is rebuilt with it.
FlowTable::FlowTable(Clock::time_point now) : flows_(16, Hash{}), last_sweep_(now) {
    auto h = flows_.hash_function();
    randombytes_buf(h.key.data(), h.key.size());
    flows_ = decltype(flows_)(16, h);
}

// A timestamp later than now counts as live. Otherwise a flow lasts under 180 s: recorded at t, it
// is live at t+179 s and gone at t+180 s.
bool FlowTable::live(Clock::time_point at, Clock::time_point now) const { return at > now || now - at < kLifetime; }

void FlowTable::record(const FlowKey& key, Clock::time_point now) {
    flows_[key] = now;
    const bool due = now > last_sweep_ && now - last_sweep_ > kSweepEvery;
    // While more than 4096 live flows remain, every record sweeps again.
    if (!due && flows_.size() <= kSweepAbove) return;
    std::erase_if(flows_, [&](const auto& kv) { return !live(kv.second, now); });
    last_sweep_ = now;
}

bool FlowTable::lookup(std::uint8_t protocol, std::uint8_t peer, std::uint16_t remote_port, std::uint16_t local_port,
                       Clock::time_point now) const {
    auto it = flows_.find(FlowKey{remote_port, protocol, peer, local_port});
    if (it != flows_.end() && live(it->second, now)) return true;
    // A reply from any member to a broadcast we sent matches the broadcast flow with the same
    // ports.
    it = flows_.find(FlowKey{remote_port, protocol, kBroadcastOctet, local_port});
    return it != flows_.end() && live(it->second, now);
}

std::optional<std::uint8_t> filter_outbound(FilterState& state, std::span<const std::uint8_t> packet,
                                            Clock::time_point now) {
    const auto p = parse(packet);
    if (!p) return std::nullopt;
    if (!in_lan(p->src) || p->src[3] != state.own_octet) return std::nullopt;

    const bool broadcast = is_broadcast(p->dst);
    std::uint8_t dest;
    // Unicast targets must be lobby hosts 1 to 254 other than ourselves.
    if (broadcast)
        dest = kBroadcastOctet;
    else if (in_lan(p->dst) && p->dst[3] >= 1 && p->dst[3] <= 254 && p->dst[3] != state.own_octet)
        dest = p->dst[3];
    else
        return std::nullopt;

    if (p->protocol == kIcmp && p->icmp_type) {
        if (broadcast || !icmp_type_allowed(*p->icmp_type)) return std::nullopt;
        return dest;
    }
    if (!p->has_ports) return std::nullopt;
    if (broadcast) {
        if (p->protocol != kUdp || !game_port(p->dst_port)) return std::nullopt;
        state.flows.record(FlowKey{p->dst_port, kUdp, kBroadcastOctet, p->src_port}, now);
        return dest;
    }
    if (game_port(p->dst_port)) {
        state.flows.record(FlowKey{p->dst_port, p->protocol, dest, p->src_port}, now);
        return dest;
    }
    // A reply sent from our game port passes without recording a flow.
    if (game_port(p->src_port)) return dest;
    return std::nullopt;
}

bool filter_inbound(const FilterState& state, std::uint8_t sender, std::span<const std::uint8_t> packet,
                    Clock::time_point now) {
    const auto p = parse(packet);
    if (!p) return false;
    if (!in_lan(p->src) || p->src[3] != sender) return false;
    const bool broadcast = is_broadcast(p->dst);
    if (!broadcast && !(in_lan(p->dst) && p->dst[3] == state.own_octet)) return false;

    if (p->protocol == kIcmp && p->icmp_type) return !broadcast && icmp_type_allowed(*p->icmp_type);
    if (!p->has_ports) return false;
    if (broadcast) return p->protocol == kUdp && game_port(p->dst_port);
    // For example, UDP from our port 50000 to member 5's port 27015 recorded {27015, 17, 5,
    // 50000}. Member 5's reply from 27015 to 50000 then looks up (17, 5, 27015, 50000) and passes.
    return game_port(p->dst_port) || state.flows.lookup(p->protocol, sender, p->src_port, p->dst_port, now);
}

}  // namespace varkolin::lan
