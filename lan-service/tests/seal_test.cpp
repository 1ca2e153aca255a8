/*
 * Tests sealing and opening packets. A known-answer check fixes the key, nonce and sender octet
 * and compares the exact sealed bytes, then opens them back. A second test seals the same packet
 * twice and expects different leading nonces. It then expects opening to fail when any byte is
 * flipped, the sender octet or key changes, or the input is cut short.
 */
#include "seal.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace varkolin::lan;

namespace {

// Reads two hex digits at a time, so "4500" gives {0x45, 0x00}; a trailing odd digit is skipped by
// the i + 1 bound.
std::vector<std::uint8_t> from_hex(const std::string& hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

LobbyKey key_0_to_31() {
    LobbyKey k{};
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i);
    return k;
}

const std::vector<std::uint8_t> kPacket = from_hex("4500001c000040004011000a0a4d00050a4d0002696b6987000800000000");

}  // namespace

// Key 00..1f, nonce 00..0b, associated data the octet 5. Checked against another ChaCha20-Poly1305 implementation.
TEST(Seal, KnownAnswer) {
    ASSERT_TRUE(crypto_init());
    const std::array<std::uint8_t, 12> nonce{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    std::vector<std::uint8_t> sealed;
    // The expected output begins with the nonce bytes 00..0b, so the nonce is stored in front of
    // the ciphertext.
    seal_packet_with_nonce(key_0_to_31(), 5, kPacket, nonce, sealed);
    EXPECT_EQ(sealed, from_hex("000102030405060708090a0bccfb081c2917e540f7923ff992500e66c33db2e5381fc43ee69f2fc5"
                               "75c046ac12a278183b05c2531222d6929819"));
    std::vector<std::uint8_t> opened;
    ASSERT_TRUE(open_packet(key_0_to_31(), 5, sealed, opened));
    EXPECT_EQ(opened, kPacket);
}

TEST(Seal, FreshNonceAndAnyTamperingFails) {
    ASSERT_TRUE(crypto_init());
    std::vector<std::uint8_t> a, b, out;
    seal_packet(key_0_to_31(), 5, kPacket, a);
    seal_packet(key_0_to_31(), 5, kPacket, b);
    ASSERT_EQ(a.size(), kPacket.size() + kSealOverhead);
    // The first 12 bytes are each seal's nonce, so two equal prefixes would mean a reused nonce.
    EXPECT_NE(std::vector(a.begin(), a.begin() + 12), std::vector(b.begin(), b.begin() + 12));

    // Flips the low bit of every byte in turn, covering nonce, ciphertext and tag alike.
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto t = a;
        t[i] ^= 0x01;
        EXPECT_FALSE(open_packet(key_0_to_31(), 5, t, out)) << "byte " << i;
    }
    EXPECT_FALSE(open_packet(key_0_to_31(), 6, a, out));  // another sender octet
    LobbyKey other = key_0_to_31();
    other[0] ^= 1;
    EXPECT_FALSE(open_packet(other, 5, a, out));
    EXPECT_FALSE(open_packet(key_0_to_31(), 5, std::span(a).first(27), out));
    EXPECT_TRUE(open_packet(key_0_to_31(), 5, a, out));
}
