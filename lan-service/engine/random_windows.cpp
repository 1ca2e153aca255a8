// Each thread's buffer is refilled from the system's preferred generator (BCryptGenRandom). Windows has no fork:
// no other process can ever hold a copy of the buffer.
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "random.hpp"

namespace varkolin::lan {
namespace {

// Whole system draws; libsodium's generator where the system's fails.
void fill_from_system(std::uint8_t* out, std::size_t size) {
    if (::BCryptGenRandom(nullptr, out, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
        randombytes_buf(out, size);
}

class ThreadPool {
public:
    ThreadPool() = default;
    ~ThreadPool() { sodium_memzero(bytes_, sizeof bytes_); }
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void draw(std::span<std::uint8_t> out) {
        while (!out.empty()) {
            if (left_ == 0) {
                fill_from_system(bytes_, sizeof bytes_);
                left_ = sizeof bytes_;
            }
            const std::size_t n = std::min(out.size(), left_);
            std::memcpy(out.data(), bytes_ + sizeof bytes_ - left_, n);
            left_ -= n;
            out = out.subspan(n);
        }
    }

private:
    std::size_t left_ = 0;  // unread bytes at the end of `bytes_`
    std::uint8_t bytes_[kRandomPoolBytes];
};

}  // namespace

void random_bytes(std::span<std::uint8_t> out) {
    thread_local ThreadPool pool;
    pool.draw(out);
}

}  // namespace varkolin::lan
