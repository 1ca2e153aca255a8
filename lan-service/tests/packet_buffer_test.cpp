// Pooled packet buffers: a buffer done with goes back to its pool and is handed out again, moves hand it on
// exactly once, copies never take a pooled buffer with them, and the pool keeps no more spares than it was told.
// Then the channels' ring queue.
#include "packet_buffer.hpp"
#include "ring_queue.hpp"

#include <gtest/gtest.h>

#include <optional>

using namespace varkolin::lan;

TEST(BufferPool, ABufferDoneWithIsHandedOutAgain) {
    const auto pool = BufferPool::create(4, 2048);
    const std::uint8_t* first = nullptr;
    {
        auto buffer = pool->take(100);
        EXPECT_EQ(buffer.size(), 100u);
        EXPECT_GE(buffer.bytes().capacity(), 2048u);
        first = buffer.data();
        EXPECT_EQ(pool->spare(), 0u);
    }
    EXPECT_EQ(pool->spare(), 1u);
    auto again = pool->take(1400);
    EXPECT_EQ(again.data(), first) << "a new buffer instead of the spare";
    EXPECT_EQ(again.size(), 1400u);
    EXPECT_EQ(pool->spare(), 0u);
}

TEST(BufferPool, MovesReturnTheBufferOnceAndCopiesKeepItOutOfThePool) {
    const auto pool = BufferPool::create(4, 64);
    std::optional<PacketBuffer> holder;
    {
        auto buffer = pool->take(3);
        buffer.bytes() = {1, 2, 3};
        PacketBuffer copy = buffer;  // of no pool
        EXPECT_TRUE(copy == (std::vector<std::uint8_t>{1, 2, 3}));
        holder.emplace(std::move(buffer));
    }
    EXPECT_EQ(pool->spare(), 0u) << "the moved-from buffer or the copy went back to the pool";
    EXPECT_TRUE(*holder == (std::vector<std::uint8_t>{1, 2, 3}));

    // Assigning over a pooled buffer gives the old one back first.
    *holder = pool->take(5);
    EXPECT_EQ(pool->spare(), 1u);
    holder.reset();
    EXPECT_EQ(pool->spare(), 2u);
}

TEST(BufferPool, ABurstIsServedAndOnlyTheSparesItKeepsStay) {
    const auto pool = BufferPool::create(2, 64);
    {
        std::vector<PacketBuffer> burst;
        for (int i = 0; i < 5; ++i) burst.push_back(pool->take(10));
        EXPECT_EQ(burst.size(), 5u);
    }
    EXPECT_EQ(pool->spare(), 2u);
}

TEST(BufferPool, BuffersOutliveThePoolsOwner) {
    auto pool = BufferPool::create(2, 64);
    auto buffer = pool->take(8);
    pool.reset();  // the buffer keeps its pool alive until it is done with
    buffer.bytes()[0] = 7;
    EXPECT_EQ(buffer.view()[0], 7);
}

// The channels' queue: order kept across the ring's wrap and its growth, its slots kept after a burst so the next
// one is taken without growing, and values destroyed when they leave it.
TEST(RingQueue, KeepsOrderAcrossWrapAndGrowthAndKeepsItsSlots) {
    RingQueue<int> q;
    int next_in = 0, next_out = 0;
    // Offsets the head, then pushes past the slots the ring has: the growth happens while it is wrapped.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 11; ++i) q.push_back(next_in++);
        for (int i = 0; i < 9; ++i, q.pop_front()) EXPECT_EQ(q.front(), next_out++);
    }
    for (int i = 0; i < 40; ++i) q.push_back(next_in++);
    EXPECT_EQ(q.size(), static_cast<std::size_t>(next_in - next_out));
    while (!q.empty()) {
        EXPECT_EQ(q.front(), next_out++);
        q.pop_front();
    }
    EXPECT_EQ(next_out, next_in);

    const std::size_t slots = q.capacity();
    EXPECT_GE(slots, 46u);
    for (int i = 0; i < 46; ++i) q.push_back(i);
    q.clear();
    EXPECT_TRUE(q.empty());
    for (int i = 0; i < 46; ++i) q.push_back(i);
    EXPECT_EQ(q.capacity(), slots) << "a burst no larger than the last grew the ring";
    EXPECT_EQ(q.front(), 0);
}

TEST(RingQueue, ValuesLeaveWithTheirBuffersGivenBack) {
    const auto pool = BufferPool::create(8, 64);
    RingQueue<PacketBuffer> q;
    for (int i = 0; i < 5; ++i) q.push_back(pool->take(10));
    EXPECT_EQ(pool->spare(), 0u);
    q.pop_front();
    EXPECT_EQ(pool->spare(), 1u);
    RingQueue<PacketBuffer> moved(std::move(q));
    EXPECT_EQ(moved.size(), 4u);
    moved.clear();
    EXPECT_EQ(pool->spare(), 5u);
}
