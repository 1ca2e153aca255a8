/*
 * Checks the LAN packet filter. filter_outbound decides whether a packet built with the test Ip
 * helper may leave, and returns the last address byte of the member it goes to (255 for a
 * broadcast) or nullopt. filter_inbound decides whether a packet from a given sender byte may
 * enter. An accepted outbound packet records a flow in FilterState, and that flow admits inbound
 * replies until it ages out, so flow tests send outbound before inbound on the same state.
 * FlowTable's sweep rules are tested directly by choosing the record times.
 */
#include "filter.hpp"

#include <gtest/gtest.h>

#include "packet_builder.hpp"

using namespace varkolin::lan;
using varkolin::lan::test::Ip;
using namespace std::chrono_literals;

namespace {

// Last address byte of this host on 10.77.0.x. Ip's default source must carry it, which is why the
// "wrong source" case (.6) is refused.
constexpr std::uint8_t kOwn = 5;
// Evaluated once at static initialisation, so every time in these tests is a fixed offset from one
// instant.
const Clock::time_point t0 = Clock::now();

}  // namespace

TEST(FilterOutbound, Decisions) {
    // dest is the expected result: the member's last address byte, 255 for a broadcast, or nullopt
    // for a refusal.
    struct Case {
        const char* name;
        Ip ip;
        std::optional<std::uint8_t> dest;
    };
    auto ip = [](auto&& f) {
        Ip p;
        f(p);
        return p;
    };
    // The allowed port range is probed at both edges and one past each: 26999 and 27051 are
    // refused, 27000 and 27050 pass.
    const Case cases[] = {
        {"udp to game port 27015", Ip{}, 2},
        {"dport 26999 refused", ip([](Ip& p) { p.dport = 26999; }), std::nullopt},
        {"dport 27000 allowed", ip([](Ip& p) { p.dport = 27000; }), 2},
        {"dport 27050 allowed", ip([](Ip& p) { p.dport = 27050; }), 2},
        {"dport 27051 refused", ip([](Ip& p) { p.dport = 27051; }), std::nullopt},
        {"reply from game source port", ip([](Ip& p) { p.sport = 27015, p.dport = 50000; }), 2},
        {"tcp to game port", ip([](Ip& p) { p.protocol = 6; }), 2},
        {"port 8080 refused", ip([](Ip& p) { p.dport = 8080; }), std::nullopt},
        {"broadcast .255 udp game", ip([](Ip& p) {
             // The subnet broadcast .255 and the all-ones address both map to destination 255.
             p.dst = {10, 77, 0, 255};
         }),
         255},
        {"broadcast 255.255.255.255", ip([](Ip& p) {
             p.dst = {255, 255, 255, 255};
         }),
         255},
        {"broadcast udp 27051", ip([](Ip& p) {
             // A broadcast passes only as UDP within the game port range; the same port or
             // protocol change refuses it.
             p.dst = {10, 77, 0, 255}, p.dport = 27051;
         }),
         std::nullopt},
        {"broadcast tcp", ip([](Ip& p) {
             p.dst = {10, 77, 0, 255}, p.protocol = 6;
         }),
         std::nullopt},
        {"to own address", ip([](Ip& p) {
             // The host's own address, the network address .0 and any address off 10.77.0.x are
             // all refused.
             p.dst = {10, 77, 0, kOwn};
         }),
         std::nullopt},
        {"to 10.77.0.0", ip([](Ip& p) {
             p.dst = {10, 77, 0, 0};
         }),
         std::nullopt},
        {"outside the lan", ip([](Ip& p) {
             p.dst = {10, 77, 1, 2};
         }),
         std::nullopt},
        {"wrong source", ip([](Ip& p) {
             p.src = {10, 77, 0, 6};
         }),
         std::nullopt},
        {"ping", ip([](Ip& p) { p.protocol = 1; }), 2},
        {"echo reply", ip([](Ip& p) { p.protocol = 1, p.icmp_type = 0; }), 2},
        {"unreachable", ip([](Ip& p) { p.protocol = 1, p.icmp_type = 3; }), 2},
        {"time exceeded", ip([](Ip& p) { p.protocol = 1, p.icmp_type = 11; }), 2},
        {"icmp redirect", ip([](Ip& p) { p.protocol = 1, p.icmp_type = 5; }), std::nullopt},
        {"ping broadcast", ip([](Ip& p) {
             p.protocol = 1, p.dst = {10, 77, 0, 255};
         }),
         std::nullopt},
        {"icmp without payload", ip([](Ip& p) { p.protocol = 1, p.payload = 0; }), std::nullopt},
        {"other protocol", ip([](Ip& p) { p.protocol = 47; }), std::nullopt},
        {"more fragments", ip([](Ip& p) { p.flags_byte6 = 0x20; }), std::nullopt},
        {"fragment offset", ip([](Ip& p) { p.flags_byte6 = 0x00, p.byte7 = 1; }), std::nullopt},
        {"no flags at all", ip([](Ip& p) { p.flags_byte6 = 0x00; }), 2},
    };
    // Each case gets a fresh FilterState, so a flow recorded by an earlier case cannot let a later
    // one through.
    for (const auto& c : cases) {
        FilterState state(kOwn, t0);
        EXPECT_EQ(filter_outbound(state, c.ip.build(), t0), c.dest) << c.name;
    }
}

TEST(FilterSanity, MalformedHeadersRefusedBothWays) {
    auto base = Ip{}.build();
    std::vector<std::vector<std::uint8_t>> bad;
    bad.emplace_back(base.begin(), base.begin() + 19);                                // shorter than 20
    // A high nibble of 6 gives IP version 6.
    bad.push_back(base), bad.back()[0] = 0x65;                                        // version 6
    // Byte 3 is the low byte of the total length. This assumes the built packet is under 256
    // bytes, so size+1 claims one byte more than is present.
    bad.push_back(base), bad.back()[3] = static_cast<std::uint8_t>(base.size() + 1);  // total > bytes
    // A low nibble of 4 means a header of 4 × 4 = 16 bytes, under the 20-byte minimum.
    bad.push_back(base), bad.back()[0] = 0x44;                                        // header length 16
    // A low nibble of 15 means a 60-byte header, longer than the whole packet.
    bad.push_back(base), bad.back()[0] = 0x4F;                                        // header longer than total
    for (const auto& p : bad) {
        FilterState state(kOwn, t0);
        EXPECT_FALSE(filter_outbound(state, p, t0)) << testing::PrintToString(p);
        auto in = p;
        // For the inbound check, the source byte (offset 15) is set to sender 2 and the
        // destination byte (offset 19) to kOwn, so only the malformation can cause a refusal. The
        // 19-byte packet has no offset 19 and is left as it is.
        if (in.size() >= 20) in[12 + 3] = 2, in[16 + 3] = kOwn;
        EXPECT_FALSE(filter_inbound(state, 2, in, t0)) << testing::PrintToString(in);
    }
    // Bytes beyond the total length are allowed (and stay part of the packet).
    auto padded = base;
    // One trailing byte past the total length must not cause a refusal.
    padded.push_back(0);
    FilterState state(kOwn, t0);
    EXPECT_TRUE(filter_outbound(state, padded, t0));
}

TEST(FilterInbound, DecisionsAndFlowReplies) {
    // Unlike the outbound helper, inbound packets default to coming from member .2 and going to
    // kOwn.
    auto in = [](auto&& f) {
        Ip p;
        p.src = {10, 77, 0, 2};
        p.dst = {10, 77, 0, kOwn};
        f(p);
        return p.build();
    };
    // One state is shared by all cases. No outbound packet is ever sent, so no flow exists and
    // "reply without a flow" must be refused.
    FilterState state(kOwn, t0);
    struct Case {
        const char* name;
        std::uint8_t sender;
        std::vector<std::uint8_t> packet;
        bool accepted;
    };
    const Case cases[] = {
        {"game port", 2, in([](Ip&) {}), true},
        {"26999", 2, in([](Ip& p) { p.dport = 26999; }), false},
        {"27000", 2, in([](Ip& p) { p.dport = 27000; }), true},
        {"27050", 2, in([](Ip& p) { p.dport = 27050; }), true},
        {"27051", 2, in([](Ip& p) { p.dport = 27051; }), false},
        {"sender differs from source", 3, in([](Ip&) {}), false},
        {"to another member", 2, in([](Ip& p) {
             p.dst = {10, 77, 0, 9};
         }),
         false},
        {"broadcast udp game", 2, in([](Ip& p) {
             p.dst = {10, 77, 0, 255};
         }),
         true},
        {"broadcast all-ones", 2, in([](Ip& p) {
             p.dst = {255, 255, 255, 255};
         }),
         true},
        {"broadcast tcp", 2, in([](Ip& p) {
             p.dst = {10, 77, 0, 255}, p.protocol = 6;
         }),
         false},
        {"ping", 2, in([](Ip& p) { p.protocol = 1; }), true},
        {"ping broadcast", 2, in([](Ip& p) {
             p.protocol = 1, p.dst = {10, 77, 0, 255};
         }),
         false},
        {"icmp type 5", 2, in([](Ip& p) { p.protocol = 1, p.icmp_type = 5; }), false},
        {"fragment", 2, in([](Ip& p) { p.flags_byte6 = 0x20; }), false},
        {"reply without a flow", 2, in([](Ip& p) { p.sport = 27015, p.dport = 50000; }), false},
    };
    for (const auto& c : cases) EXPECT_EQ(filter_inbound(state, c.sender, c.packet, t0), c.accepted) << c.name;
}

TEST(FilterFlows, RepliesPassWithinTheLifetime) {
    FilterState state(kOwn, t0);
    Ip out;
    out.dport = 27015;
    out.sport = 50000;
    // Traffic on the game port passes on its own and also records the flow that the later replies
    // rely on.
    ASSERT_TRUE(filter_outbound(state, out.build(), t0));  // records {27015, udp, 2, 50000}

    Ip reply;
    reply.src = {10, 77, 0, 2};
    reply.dst = {10, 77, 0, kOwn};
    reply.sport = 27015;
    reply.dport = 50000;
    // The flow lives under 180 s: a reply at 179 s passes and one at exactly 180 s does not.
    EXPECT_TRUE(filter_inbound(state, 2, reply.build(), t0 + 179s));
    EXPECT_FALSE(filter_inbound(state, 2, reply.build(), t0 + 180s));

    // A unicast flow is keyed by member and protocol as well as ports, so a change of source or of
    // protocol misses it.
    Ip from_other = reply;  // a unicast flow admits only its member
    from_other.src = {10, 77, 0, 3};
    EXPECT_FALSE(filter_inbound(state, 3, from_other.build(), t0 + 1s));
    Ip tcp_reply = reply;  // nor another protocol
    tcp_reply.protocol = 6;
    EXPECT_FALSE(filter_inbound(state, 2, tcp_reply.build(), t0 + 1s));

    // A broadcast flow admits replies from that port of any member.
    Ip bcast;
    bcast.dst = {10, 77, 0, 255};
    bcast.sport = 50001;
    // The broadcast returns 255 and records a flow from source port 50001 that admits any member.
    ASSERT_EQ(filter_outbound(state, bcast.build(), t0 + 10s), 255);
    Ip any = reply;
    any.src = {10, 77, 0, 7};
    any.dport = 50001;
    EXPECT_TRUE(filter_inbound(state, 7, any.build(), t0 + 20s));
    // The lifetime counts from this flow's recording at t0+10s, not from t0.
    EXPECT_FALSE(filter_inbound(state, 7, any.build(), t0 + 10s + 180s));
}

TEST(FlowTableSweep, EveryThirtySecondsOrPastTheSizeLimit) {
    FlowTable table(t0);
    table.record({27015, 17, 2, 1}, t0);
    // The table was created at t0, so 200 s have passed since its last sweep. The sweep drops
    // entry 1, which is 200 s old, and leaves only entry 2.
    table.record({27015, 17, 2, 2}, t0 + 200s);  // sweep due: the first entry is 200 s old
    EXPECT_EQ(table.size(), 1u);
    EXPECT_FALSE(table.lookup(17, 2, 27015, 1, t0 + 200s));

    // Past 4096 entries every recording sweeps, but young flows are never swept.
    FlowTable big(t0);
    // Every record past 4096 entries sweeps, but all entries are the same age and not yet 30 s
    // past creation, so none go and the count reaches 4200.
    for (std::uint16_t i = 0; i < 4200; ++i) big.record({27015, 17, 2, i}, t0 + 1s);
    EXPECT_EQ(big.size(), 4200u);
    // At t0+181s the first of these records sweeps away all 4200 entries, which are 180 s old, so
    // only the 10 new ones remain.
    for (std::uint16_t i = 0; i < 10; ++i) big.record({27016, 17, 2, i}, t0 + 181s);  // the old ones are 180 s old
    EXPECT_EQ(big.size(), 10u);

    // The 30 s rule: exactly 30 s after the last sweep is not yet due, a moment later is.
    FlowTable timed(t0);
    // Recorded 200 s before the table's creation time, so the entry is already expired. It still
    // stays until a sweep is due.
    timed.record({27015, 17, 2, 1}, t0 - 200s);  // an entry already old, recorded "before" t0
    // Exactly 30 s after the last sweep (creation at t0), so no sweep runs and both entries
    // remain.
    timed.record({27015, 17, 2, 2}, t0 + 30s);
    EXPECT_EQ(timed.size(), 2u);
    // One nanosecond later a sweep is due. It drops the old entry, and entries 2 and 3 remain.
    timed.record({27015, 17, 2, 3}, t0 + 30s + 1ns);
    EXPECT_EQ(timed.size(), 2u);  // swept: the old entry is gone

    // A time later than now is live and stays.
    FlowTable future(t0 + 100s);
    future.record({27015, 17, 2, 9}, t0 + 100s);
    // The lookup time is 100 s before the record time. A negative age counts as live.
    EXPECT_TRUE(future.lookup(17, 2, 27015, 9, t0));
}
