// Each thread's buffer lies in a mapping of its own that the kernel empties in a forked child (MADV_WIPEONFORK):
// the child finds no bytes left and draws its own, so parent and child never share a nonce.
#include <sodium.h>
#include <sys/mman.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "random.hpp"

namespace varkolin::lan {
namespace {

struct Pool {
    std::size_t left;  // unread bytes at the end of `bytes`; 0 (as a wiped page reads) means none
    std::uint8_t bytes[kRandomPoolBytes - sizeof(std::size_t)];
};

// Whole system reads; libsodium's generator where the system call is missing or fails.
void fill_from_system(std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::getrandom(out + done, size - done, 0);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            randombytes_buf(out + done, size - done);
            return;
        }
    }
}

bool wipe_on_fork(void* p, std::size_t size) {
#ifdef MADV_WIPEONFORK
    return ::madvise(p, size, MADV_WIPEONFORK) == 0;
#else
    return false;
#endif
}

class ThreadPool {
public:
    ThreadPool() {
        void* p = ::mmap(nullptr, sizeof(Pool), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        // A kernel that cannot empty the buffer in a child (before 4.14) gets no buffer: every draw is then a
        // system read, as a child could otherwise hand out its parent's unread bytes.
        if (!wipe_on_fork(p, sizeof(Pool))) {
            ::munmap(p, sizeof(Pool));
            return;
        }
        pool_ = static_cast<Pool*>(p);
        pool_->left = 0;
    }
    ~ThreadPool() {
        if (!pool_) return;
        sodium_memzero(pool_, sizeof(Pool));
        ::munmap(pool_, sizeof(Pool));
    }
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void draw(std::span<std::uint8_t> out) {
        if (!pool_) {
            fill_from_system(out.data(), out.size());
            return;
        }
        while (!out.empty()) {
            if (pool_->left == 0) {
                fill_from_system(pool_->bytes, sizeof pool_->bytes);
                pool_->left = sizeof pool_->bytes;
            }
            const std::size_t n = std::min(out.size(), pool_->left);
            std::memcpy(out.data(), pool_->bytes + sizeof pool_->bytes - pool_->left, n);
            pool_->left -= n;
            out = out.subspan(n);
        }
    }

private:
    Pool* pool_ = nullptr;
};

}  // namespace

void random_bytes(std::span<std::uint8_t> out) {
    thread_local ThreadPool pool;
    pool.draw(out);
}

}  // namespace varkolin::lan
