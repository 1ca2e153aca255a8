// The packet filter both ways: the first byte names the other member's octet, the rest is the IPv4 packet. The
// packet goes out through a state of its own, then comes in as if that member had sent it, once against a fresh
// state and once against the state the way out left (its flow recorded).
#include <cstddef>
#include <cstdint>
#include <span>

#include "filter.hpp"

using namespace varkolin::lan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t peer = data[0];
    const std::span<const std::uint8_t> packet(data + 1, size - 1);
    const auto now = Clock::now();
    FilterState out(7, now);
    (void)filter_outbound(out, packet, now);
    const FilterState fresh(7, now);
    (void)filter_inbound(fresh, peer, packet, now);
    (void)filter_inbound(out, peer, packet, now);
    return 0;
}
