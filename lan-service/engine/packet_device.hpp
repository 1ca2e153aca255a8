// The engine's packet device: the local side of the lobby network. The TUN device is one; the diagnostics have
// their own. Nothing here knows the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "varkolin/result.hpp"

namespace varkolin::lan {

// Receives each packet a device reads, on the device's reader thread; the bytes are valid only during the call.
using PacketHandler = std::function<void(std::span<const std::uint8_t>)>;
// For a device that reads packets in bursts: each packet to `packet`, which may hold it, and `burst_end` once the
// device finds nothing more to read, so that what is held goes on before the reader waits.
struct BurstHandler {
    PacketHandler packet;
    std::function<void()> burst_end;
};

// Delivered packets written to a device at once, at the most.
inline constexpr std::size_t kDeviceBatch = 32;

// Shared; must accept calls from any thread.
class PacketDevice {
public:
    virtual ~PacketDevice() = default;
    // Brings the device up for the given own host octet; may be called again with the same or another octet.
    virtual Result<void> start(std::uint8_t own_octet) = 0;
    // Writes one IPv4 packet to the local side; a packet that cannot be delivered is dropped silently.
    virtual void write(std::span<const std::uint8_t> packet) = 0;
    // Writes several packets in order, as write() does each; a device that can hand them to the system at once does.
    virtual void write_many(std::span<const std::span<const std::uint8_t>> packets) {
        for (const auto packet : packets) write(packet);
    }
    // False when the device stopped working (its reader died) and the next start must set it up again.
    virtual bool healthy() const { return true; }
};

}  // namespace varkolin::lan
