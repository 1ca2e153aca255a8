// The packet path's random bytes: never the same bytes twice, across refills of a thread's buffer, across
// threads (across a fork: random_test_linux.cpp).
#include "random.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <thread>
#include <vector>

using namespace varkolin::lan;

namespace {

using Nonce = std::array<std::uint8_t, 12>;

std::vector<Nonce> draw_nonces(std::size_t count) {
    std::vector<Nonce> out(count);
    for (auto& n : out) random_bytes(n);
    return out;
}

}  // namespace

TEST(RandomBytes, NoncesStayDistinctAcrossRefillsAndThreads) {
    // Several refills' worth on this thread, and as many on another at the same time.
    const std::size_t count = 4 * kRandomPoolBytes / sizeof(Nonce);
    std::vector<Nonce> other;
    std::thread t([&] { other = draw_nonces(count); });
    auto mine = draw_nonces(count);
    t.join();

    std::set<Nonce> seen(mine.begin(), mine.end());
    EXPECT_EQ(seen.size(), count) << "a nonce came twice on one thread";
    seen.insert(other.begin(), other.end());
    EXPECT_EQ(seen.size(), 2 * count) << "two threads drew the same nonce";
}

TEST(RandomBytes, DrawsLargerThanTheBufferAreFilledWhole) {
    std::vector<std::uint8_t> big(3 * kRandomPoolBytes + 5, 0);
    random_bytes(big);
    // Every 64-byte stretch holds something other than zero; a stretch left unfilled would be all zero.
    for (std::size_t at = 0; at + 64 <= big.size(); at += 64) {
        bool any = false;
        for (std::size_t i = at; i < at + 64; ++i) any |= big[i] != 0;
        ASSERT_TRUE(any) << "bytes " << at << ".." << at + 64 << " left unfilled";
    }
    EXPECT_NE(std::vector<std::uint8_t>(big.begin(), big.begin() + 32),
              std::vector<std::uint8_t>(big.begin() + kRandomPoolBytes, big.begin() + kRandomPoolBytes + 32));
}
