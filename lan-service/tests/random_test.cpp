// The packet path's random bytes: never the same bytes twice, across refills of a thread's buffer, across
// threads, and across a fork (a child that reused its parent's buffered bytes would seal with the parent's nonces).
#include "random.hpp"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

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

// Windows has no fork.
#ifndef _WIN32
TEST(RandomBytes, AForkedChildDoesNotReuseItsParentsBufferedBytes) {
    Nonce first;
    random_bytes(first);  // the buffer now holds unread bytes that the child inherits
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Nonce child;
        random_bytes(child);
        const bool ok = ::write(fds[1], child.data(), child.size()) == static_cast<ssize_t>(child.size());
        ::_exit(ok ? 0 : 1);
    }
    ::close(fds[1]);
    Nonce from_child{};
    const ssize_t n = ::read(fds[0], from_child.data(), from_child.size());
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_EQ(n, static_cast<ssize_t>(from_child.size()));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    Nonce next;
    random_bytes(next);
    EXPECT_NE(from_child, next) << "the child drew the bytes its parent drew next";
    EXPECT_NE(from_child, first);
}
#endif
