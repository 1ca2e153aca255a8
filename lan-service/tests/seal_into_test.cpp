// Sealing into a caller's buffer: what it writes opens like any sealed packet, and a short buffer is left alone.
#include "seal.hpp"

#include <gtest/gtest.h>

using namespace varkolin::lan;

TEST(SealPacketInto, WritesAnOpenableSealOrNothingWhenTheBufferIsShort) {
    ASSERT_TRUE(crypto_init());
    LobbyKey key{};
    key[0] = 9;
    const std::vector<std::uint8_t> packet(100, 0x5A);

    std::vector<std::uint8_t> buffer(200, 0xEE);
    const auto n = seal_packet_into(key, 4, packet, buffer);
    ASSERT_EQ(n, packet.size() + kSealOverhead);
    EXPECT_EQ(buffer[n], 0xEE) << "wrote past the sealed bytes";
    std::vector<std::uint8_t> opened;
    ASSERT_TRUE(open_packet(key, 4, std::span(buffer).first(n), opened));
    EXPECT_EQ(opened, packet);
    EXPECT_FALSE(open_packet(key, 5, std::span(buffer).first(n), opened));

    std::vector<std::uint8_t> short_buffer(packet.size() + kSealOverhead - 1, 0xEE);
    EXPECT_EQ(seal_packet_into(key, 4, packet, short_buffer), 0u);
    EXPECT_EQ(short_buffer, std::vector<std::uint8_t>(short_buffer.size(), 0xEE));
}
