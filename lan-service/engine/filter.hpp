// Which IPv4 packets may cross the lobby network: the game's ports, the replies to the player's own game traffic
// (through the flow table), a few ICMP types and broadcasts.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>

namespace varkolin::lan {

using Clock = std::chrono::steady_clock;

inline constexpr std::uint16_t kGamePortFirst = 27000;
inline constexpr std::uint16_t kGamePortLast = 27050;
inline constexpr std::uint8_t kBroadcastOctet = 255;

// Seen from this player: remote is the other side's port, local is ours.
struct FlowKey {
    std::uint16_t remote_port;
    std::uint8_t protocol;  // 6 TCP or 17 UDP
    std::uint8_t peer;      // host octet; 255 for a broadcast flow
    std::uint16_t local_port;
    bool operator==(const FlowKey&) const = default;
};

class FlowTable {
public:
    static constexpr auto kLifetime = std::chrono::seconds(180);
    static constexpr auto kSweepEvery = std::chrono::seconds(30);
    static constexpr std::size_t kSweepAbove = 4096;

    explicit FlowTable(Clock::time_point now);
    void record(const FlowKey& key, Clock::time_point now);
    bool lookup(std::uint8_t protocol, std::uint8_t peer, std::uint16_t remote_port, std::uint16_t local_port,
                Clock::time_point now) const;
    std::size_t size() const { return flows_.size(); }

private:
    // Keyed SipHash with a random key per table, so a peer cannot aim its ports at one bucket.
    struct Hash {
        std::array<std::uint8_t, 16> key;
        std::size_t operator()(const FlowKey& k) const;
    };
    bool live(Clock::time_point at, Clock::time_point now) const;

    std::unordered_map<FlowKey, Clock::time_point, Hash> flows_;
    Clock::time_point last_sweep_;
};

struct FilterState {
    FilterState(std::uint8_t own, Clock::time_point now) : flows(now), own_octet(own) {}
    FlowTable flows;
    std::uint8_t own_octet;
};

// The way out: the destination octet (255 for a broadcast) when the packet may go, records its flow.
std::optional<std::uint8_t> filter_outbound(FilterState& state, std::span<const std::uint8_t> packet,
                                            Clock::time_point now);
// The way in, for a packet that the relay says member `sender` sealed.
bool filter_inbound(const FilterState& state, std::uint8_t sender, std::span<const std::uint8_t> packet,
                    Clock::time_point now);

}  // namespace varkolin::lan
