// The packet path's random bytes across a fork (Linux: Windows has no fork): a child that reused its parent's
// buffered bytes would seal with the parent's nonces.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "random.hpp"

using namespace varkolin::lan;

namespace {

using Nonce = std::array<std::uint8_t, 12>;

}  // namespace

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
