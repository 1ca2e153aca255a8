/*
 * Checks the IPv4 helpers: the internet checksum, the byte layout of the built ICMP echo and UDP
 * probe packets, what echo_answer makes of echo requests and UDP probes and which packets it
 * refuses, and how ProbeDevice hands copies of written packets to a ProbeChannel with a bounded
 * backlog. Some packets come from the real builders and some from packet_builder's Ip, so
 * malformed cases need no checksum work.
 */
#include "packet.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "packet_builder.hpp"

using namespace varkolin::lan;
using varkolin::Ipv4Address;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Requests go from kA to kB, so every answer must come from kB back to kA.
const Ipv4Address kA{10, 77, 0, 2}, kB{10, 77, 0, 3};

// Reads the big-endian 16-bit field at offset `at`.
std::uint16_t be16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }

// An echo request with `data` bytes of data and a correct checksum, from kA to kB.
Bytes echo_request(std::size_t data, std::uint16_t seq = 7) {
    Bytes icmp(8 + data, 0x5A);
    // The checksum field is zero while the sum is taken and is then filled in, so the whole ICMP
    // part sums to 0.
    icmp[0] = 8, icmp[1] = 0, icmp[2] = icmp[3] = 0, icmp[4] = 0x0D, icmp[5] = 0x07;
    icmp[6] = static_cast<std::uint8_t>(seq >> 8), icmp[7] = static_cast<std::uint8_t>(seq);
    const auto sum = internet_checksum(icmp);
    icmp[2] = static_cast<std::uint8_t>(sum >> 8), icmp[3] = static_cast<std::uint8_t>(sum);
    return build_ipv4(1, kA, kB, icmp);
}

}  // namespace

TEST(Packet, ChecksumOfTheClassicExample) {
    // The ones' complement sum of 0001 f203 f4f5 f6f7 is ddf2.
    EXPECT_EQ(internet_checksum(Bytes{0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7}), 0x220d);
    // An odd length pads its last byte as the high byte of a word: 0xf2 counts as 0xf200.
    EXPECT_EQ(internet_checksum(Bytes{0x00, 0x01, 0xf2}), static_cast<std::uint16_t>(~(0x0001 + 0xf200)));
    // Nothing to sum gives 0, whose complement is 0xFFFF.
    EXPECT_EQ(internet_checksum(Bytes{}), 0xFFFF);
}

TEST(Packet, ProbePacketsAreLaidOutByteForByte) {
    const Bytes ping = build_icmp_echo(kA, kB, 0x0102);
    const Bytes expected_ping = {0x45, 0, 0, 36, 0, 0, 0,    0,    64,   1,    0,   0,   10,  77,  0,   2,   10,  77,
                                 0,    3, 8, 0,  0, 0, 0x0D, 0x07, 0x01, 0x02, 'v', 'a', 'r', 'k', 'o', 'l', 'i', 'n'};
    ASSERT_EQ(ping.size(), 36u);
    // Offsets 10-11 (header checksum) and 22-23 (ICMP checksum) are left out of the byte compare
    // and are checked below by summing to zero instead.
    for (std::size_t i = 0; i < 36; ++i)
        if (i != 10 && i != 11 && i != 22 && i != 23) {
            EXPECT_EQ(ping[i], expected_ping[i]) << i;
        }
    EXPECT_EQ(internet_checksum(std::span(ping).first(20)), 0);  // the header checksum checks out
    EXPECT_EQ(internet_checksum(std::span(ping).subspan(20)), 0);

    const Bytes udp = build_udp_probe(kA, kB, 51515, 27015);
    // 42 = 20 header + 8 UDP header + the 14 bytes of "varkolin-probe"; the UDP length is 8 + 14 =
    // 22 and its checksum field is left at 0.
    ASSERT_EQ(udp.size(), 42u);
    EXPECT_EQ(be16(udp, 2), 42);
    EXPECT_EQ(udp[9], 17);
    EXPECT_EQ(internet_checksum(std::span(udp).first(20)), 0);
    EXPECT_EQ(be16(udp, 20), 51515);
    EXPECT_EQ(be16(udp, 22), 27015);
    EXPECT_EQ(be16(udp, 24), 22);
    EXPECT_EQ(be16(udp, 26), 0);
    EXPECT_EQ(std::string(udp.begin() + 28, udp.end()), "varkolin-probe");
}

TEST(Packet, PeerAnswersPingsAndUdp) {
    // Lengths 1 and 33 are odd, and 0 leaves only the 8-byte ICMP header.
    for (const std::size_t data : {0u, 1u, 8u, 33u}) {  // odd lengths need the padded checksum
        const Bytes request = echo_request(data);
        const auto reply = echo_answer(request);
        ASSERT_TRUE(reply) << data;
        ASSERT_EQ(reply->size(), request.size());
        EXPECT_EQ((*reply)[20], 0);  // echo reply
        EXPECT_EQ(internet_checksum(std::span(*reply).subspan(20)), 0) << data;
        EXPECT_EQ(internet_checksum(std::span(*reply).first(20)), 0);  // header still valid
        // The answer swaps the addresses and keeps everything from offset 24 on unchanged.
        EXPECT_TRUE(std::equal(reply->begin() + 12, reply->begin() + 16, kB.begin()));
        EXPECT_TRUE(std::equal(reply->begin() + 16, reply->begin() + 20, kA.begin()));
        EXPECT_TRUE(std::equal(reply->begin() + 24, reply->end(), request.begin() + 24));  // id, seq, data
        EXPECT_EQ((*reply)[8], 64);
    }
    const Bytes probe = build_udp_probe(kA, kB, 51515, 27015);
    const auto back = echo_answer(probe);
    ASSERT_TRUE(back);
    // A UDP answer swaps the ports and echoes the probe's bytes after them.
    EXPECT_EQ(be16(*back, 20), 27015);
    EXPECT_EQ(be16(*back, 22), 51515);
    EXPECT_TRUE(std::equal(back->begin() + 24, back->end(), probe.begin() + 24));
    EXPECT_TRUE(is_udp_probe_echo(*back, kB, 27015, 51515));
    // The source is checked: an answer that claims to come from kA does not match.
    EXPECT_FALSE(is_udp_probe_echo(*back, kA, 27015, 51515));  // not from the target
    EXPECT_FALSE(is_udp_probe_echo(probe, kA, 27015, 51515));  // ports not swapped
    EXPECT_TRUE(is_echo_reply(*echo_answer(build_icmp_echo(kA, kB, 9)), 9));
    EXPECT_FALSE(is_echo_reply(*echo_answer(build_icmp_echo(kA, kB, 9)), 10));
    EXPECT_FALSE(is_echo_reply(build_icmp_echo(kA, kB, 9), 9));  // a request is no reply

    // Bytes after the total length are not part of the answer; options move the UDP header.
    Bytes padded = probe;
    padded.resize(padded.size() + 5, 0xEE);
    // Five trailing bytes beyond the total length are dropped, so the answer is again 42 bytes.
    EXPECT_EQ(echo_answer(padded)->size(), probe.size());
    Bytes with_options = probe;
    // Four option bytes make the header 24 bytes: IHL 6 (0x46) and a total length of 42 + 4 = 46,
    // so the answer's UDP source port sits at offset 24.
    with_options.insert(with_options.begin() + 20, {1, 1, 1, 1});
    with_options[0] = 0x46;
    with_options[3] = 46;
    const auto answered = echo_answer(with_options);
    ASSERT_TRUE(answered);
    EXPECT_EQ(be16(*answered, 24), 27015);
    EXPECT_TRUE(is_udp_probe_echo(*answered, kB, 27015, 51515));
}

TEST(Packet, PeerIgnoresWhatItCannotAnswer) {
    using varkolin::lan::test::Ip;
    const auto with = [](auto change) {
        Bytes p = build_udp_probe(kA, kB, 51515, 27015);
        change(p);
        return p;
    };
    struct Case {
        const char* name;
        Bytes packet;
    };
    const Case cases[] = {
        {"more fragments", with([](Bytes& p) { p[6] = 0x20; })},
        {"fragment offset", with([](Bytes& p) { p[7] = 0x01; })},
        {"IPv6", with([](Bytes& p) { p[0] = 0x65; })},
        {"header length below 20", with([](Bytes& p) { p[0] = 0x44; })},
        {"total length beyond the bytes", with([](Bytes& p) { p[3] = 43; })},
        {"total length below the header", with([](Bytes& p) { p[3] = 19; })},
        {"short", Bytes(19, 0x45)},
        {"UDP with 3 bytes", build_ipv4(17, kA, kB, Bytes{1, 2, 3})},
        {"TCP", Ip{.protocol = 6}.build()},
        {"echo reply", Ip{.protocol = 1, .icmp_type = 0}.build()},
        {"echo request of 3 bytes", Ip{.protocol = 1, .icmp_type = 8, .payload = 3}.build()},
        {"other ICMP", Ip{.protocol = 1, .icmp_type = 3}.build()},
    };
    for (const auto& c : cases) EXPECT_FALSE(echo_answer(c.packet)) << c.name;
    // The don't-fragment flag alone is no fragment.
    EXPECT_TRUE(echo_answer(with([](Bytes& p) { p[6] = 0x40; })));
}

TEST(Packet, ProbeDeviceHandsCopiesOnUntilTheProbeStops) {
    boost::asio::io_context ioc;
    auto channel = std::make_shared<ProbeChannel>(ioc, 2);
    ProbeDevice device(channel);
    ASSERT_TRUE(device.start(3));
    Bytes packet{1, 2, 3};
    device.write(packet);
    // Changing the buffer after the first write leaves the first queued packet as it was, because
    // each write hands on a copy.
    packet[0] = 9;
    device.write(packet);
    device.write(packet);  // beyond the backlog: dropped
    Bytes got;
    ASSERT_TRUE(channel->try_receive([&](boost::system::error_code, Bytes p) { got = std::move(p); }));
    EXPECT_EQ(got, (Bytes{1, 2, 3}));
    ASSERT_TRUE(channel->try_receive([&](boost::system::error_code, Bytes p) { got = std::move(p); }));
    EXPECT_EQ(got, (Bytes{9, 2, 3}));
    // The channel holds only its two packets; the third write left nothing behind.
    EXPECT_FALSE(channel->try_receive([](boost::system::error_code, Bytes) {}));
    channel->close();
    device.write(packet);  // nobody reads any more: dropped quietly
}
