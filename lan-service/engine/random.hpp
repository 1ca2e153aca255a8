// Random bytes for the packet path: drawn from the system's random source a few kilobytes at a time into a buffer
// of the calling thread, so a packet's nonce costs no system call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace varkolin::lan {

// How many bytes one refill of a thread's buffer draws from the system.
inline constexpr std::size_t kRandomPoolBytes = 4096;

// Fills `out` with fresh random bytes. No byte is ever handed out twice, in this process or in a child forked from
// it. Callable from any thread.
void random_bytes(std::span<std::uint8_t> out);

}  // namespace varkolin::lan
