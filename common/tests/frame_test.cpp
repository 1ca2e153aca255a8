/*
 * Checks the exact bytes the frame builders produce and which received byte strings the two accept
 * functions turn into a typed result. Every frame here begins with the same two bytes, 0x44 then
 * version 0x01, followed by a type byte. Built frames are compared whole against hand-written
 * vectors. Accepted frames are probed with exact, short, padded, mis-versioned and wrong-direction
 * inputs, so each length and type rule shows up as one case.
 */
#include "varkolin/frame.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varkolin::frame;
using V = std::vector<std::uint8_t>;

namespace {

// Bytes 1 to 16, so each token position is visible in the expected vectors, which show the token
// is 16 bytes long.
SessionToken token_1_to_16() {
    SessionToken t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::uint8_t>(i + 1);
    return t;
}

V with_size(V bytes, std::size_t n) {
    bytes.resize(n, 0xEE);
    return bytes;
}

}  // namespace

TEST(FrameBuild, HelloCarriesLengthAndTicket) {
    // The ticket length follows the type as two bytes, high first: 5 gives 0x00 0x05.
    EXPECT_EQ(build_hello("v1.ab"), (V{0x44, 0x01, 0x01, 0x00, 0x05, 'v', '1', '.', 'a', 'b'}));
    const auto big = build_hello(std::string(1024, 'x'));
    // 1024 ticket bytes plus the 5-byte header make 1029, and 1024 = 0x0400 splits into 0x04 then
    // 0x00.
    ASSERT_EQ(big.size(), 1029u);
    EXPECT_EQ(big[3], 0x04);
    EXPECT_EQ(big[4], 0x00);
}

TEST(FrameBuild, ForwardPingByeProbeLayouts) {
    const auto t = token_1_to_16();
    const V sealed{0xAA, 0xBB};
    // The header, the token, the octet 7 and then the sealed bytes appended unchanged.
    EXPECT_EQ(build_forward(t, 7, sealed),
              (V{0x44, 0x01, 0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0x07, 0xAA, 0xBB}));

    // The 8-byte value goes high byte first; an absent round trip is written as 0xFFFF in the last
    // two bytes.
    const auto ping = build_ping(t, 0x0102030405060708ULL, std::nullopt);
    EXPECT_EQ(V(ping.begin(), ping.end()),
              (V{0x44, 0x01, 0x05, 1,  2,    3,    4,    5,    6,    7,    8,    9,    10,   11,  12,
                 13,   14,   15,   16, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF, 0xFF}));
    EXPECT_EQ(build_ping(t, 0, 70000)[27], 0xFF);  // capped at 65534 = 0xFFFE
    EXPECT_EQ(build_ping(t, 0, 70000)[28], 0xFE);
    // 300 = 0x012C, so byte 27 is 0x01 and byte 28 is 0x2C.
    EXPECT_EQ(build_ping(t, 0, 300)[27], 0x01);
    EXPECT_EQ(build_ping(t, 0, 300)[28], 0x2C);

    const auto bye = build_bye(t);
    EXPECT_EQ(V(bye.begin(), bye.end()), (V{0x44, 0x01, 0x07, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    const auto probe = build_probe(0xA1B2C3D4E5F60718ULL);
    EXPECT_EQ(V(probe.begin(), probe.end()), (V{0x44, 0x01, 0x08, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18}));
}

TEST(FrameAccept, HandshakeCountsOnlyWelcomeAndFinalRefusal) {
    // The header, the token, octet 9 at index 19, then four zero bytes, making 24 in all.
    const V welcome24{0x44, 0x01, 0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 9, 0, 0, 0, 0};
    const auto w = accept_handshake(welcome24);
    ASSERT_TRUE(w);
    EXPECT_EQ(std::get<Welcome>(*w), (Welcome{token_1_to_16(), 9}));

    struct Case {
        const char* name;
        V frame;
        bool counts;
    };
    // Only a full WELCOME of 24 bytes or more and a refusal other than code 4 with a code byte are
    // accepted; everything else is ignored.
    const Case cases[] = {
        {"welcome 23 bytes", V(welcome24.begin(), welcome24.end() - 1), false},
        {"welcome wrong version",
         [&] {
             V f = welcome24;
             f[1] = 0x02;
             return f;
         }(),
         false},
        {"welcome wrong magic",
         [&] {
             V f = welcome24;
             f[0] = 0x45;
             return f;
         }(),
         false},
        {"refused code 3", {0x44, 0x01, 0x0F, 0x03}, true},
        {"refused code 4 asks again", {0x44, 0x01, 0x0F, 0x04}, false},
        {"refused 3 bytes", {0x44, 0x01, 0x0F}, false},
        {"deliver", {0x44, 0x01, 0x04, 0x02, 0xAA}, false},
        {"pong", with_size({0x44, 0x01, 0x06}, 11), false},
        {"two bytes", {0x44, 0x01}, false},
        {"empty", {}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(accept_handshake(c.frame).has_value(), c.counts) << c.name;
    // A refusal longer than 4 bytes is still accepted, with the code read from index 3.
    EXPECT_EQ(std::get<Refusal>(*accept_handshake(V{0x44, 0x01, 0x0F, 0x09, 0x00})).code, 9);
}

TEST(FrameAccept, LinkRules) {
    const V deliver5{0x44, 0x01, 0x04, 0x03, 0x99};
    const auto d = accept_link(deliver5);
    ASSERT_TRUE(d);
    EXPECT_EQ(std::get<Deliver>(*d).sender_octet, 3);
    EXPECT_EQ(V(std::get<Deliver>(*d).sealed.begin(), std::get<Deliver>(*d).sealed.end()), V{0x99});

    const V pong{0x44, 0x01, 0x06, 0, 0, 0, 0, 0, 0, 0x01, 0x00};
    // The echoed value is read from indexes 3 to 10, high byte first: 0x01 0x00 at the end gives
    // 256.
    EXPECT_EQ(std::get<Pong>(*accept_link(pong)).echoed_ms, 256u);
    EXPECT_TRUE(std::holds_alternative<AskAgain>(*accept_link(V{0x44, 0x01, 0x0F, 0x04})));
    EXPECT_EQ(std::get<Refusal>(*accept_link(V{0x44, 0x01, 0x0F, 0x05})).code, 5);
    // A 30-byte WELCOME is accepted, and its octet at index 19 comes from the 0xEE padding.
    EXPECT_EQ(std::get<Welcome>(*accept_link(with_size({0x44, 0x01, 0x02}, 30))).octet, 0xEE);

    // Short frames, a foreign version, types this side sends itself and unknown types all give no
    // value.
    const V ignored[] = {
        {0x44, 0x01, 0x04, 0x03},           // DELIVER of 4 bytes
        V(pong.begin(), pong.end() - 1),    // PONG of 10 bytes
        with_size({0x44, 0x01, 0x02}, 23),  // short WELCOME
        {0x44, 0x01, 0x0F},                 // REFUSED of 3 bytes
        {0x44, 0x02, 0x04, 0x03, 0x99},     // version 2
        {0x44, 0x01, 0x01, 0x00, 0x00},     // HELLO
        with_size({0x44, 0x01, 0x03}, 40),  // FORWARD
        with_size({0x44, 0x01, 0x05}, 29),  // PING
        with_size({0x44, 0x01, 0x07}, 19),  // BYE
        with_size({0x44, 0x01, 0x08}, 11),  // PROBE
        with_size({0x44, 0x01, 0x09}, 11),  // PROBE_REPLY
        with_size({0x44, 0x01, 0x0A}, 40),  // unused type
        with_size({0x44, 0x01, 0x00}, 40),  // type 0
    };
    for (const auto& f : ignored) EXPECT_FALSE(accept_link(f).has_value()) << testing::PrintToString(f);
}

TEST(FrameAccept, ProbeReplyNeedsTypeLengthAndNonce) {
    const V reply{0x44, 0x01, 0x09, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};
    EXPECT_TRUE(is_probe_reply(reply, 0xA1B2C3D4E5F60718ULL));
    // Bytes after the 11th are allowed.
    EXPECT_TRUE(is_probe_reply(with_size(reply, 20), 0xA1B2C3D4E5F60718ULL));
    EXPECT_FALSE(is_probe_reply(reply, 0xA1B2C3D4E5F60719ULL));
    EXPECT_FALSE(is_probe_reply(V(reply.begin(), reply.end() - 1), 0xA1B2C3D4E5F60718ULL));
    V wrong_type = reply;
    wrong_type[2] = 0x08;
    EXPECT_FALSE(is_probe_reply(wrong_type, 0xA1B2C3D4E5F60718ULL));
}

TEST(FrameRefusal, Words) {
    // Only codes 1, 2, 3 and 5 have their own word; every other code, 4 included, reads "refused".
    const std::pair<int, const char*> words[] = {{0, "refused"}, {1, "bad_ticket"}, {2, "expired"},
                                                 {3, "revoked"}, {4, "refused"},    {5, "closed"},
                                                 {6, "refused"}, {9, "refused"},    {255, "refused"}};
    for (auto [code, word] : words) EXPECT_EQ(refusal_word(static_cast<std::uint8_t>(code)), word) << code;
}
