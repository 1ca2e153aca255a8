// The engine's packet device: the local side of the lobby network. The TUN device is one; the diagnostics have
// their own. Nothing here knows the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "varkolin/result.hpp"

namespace varkolin::lan {

// Receives each packet a device reads, on the device's reader thread; the bytes are valid only during the call.
using PacketHandler = std::function<void(std::span<const std::uint8_t>)>;

// Shared; must accept calls from any thread.
class PacketDevice {
public:
    virtual ~PacketDevice() = default;
    // Brings the device up for the given own host octet; may be called again with the same or another octet.
    virtual Result<void> start(std::uint8_t own_octet) = 0;
    // Writes one IPv4 packet to the local side; a packet that cannot be delivered is dropped silently.
    virtual void write(std::span<const std::uint8_t> packet) = 0;
    // False when the device stopped working (its reader died) and the next start must set it up again.
    virtual bool healthy() const { return true; }
};

}  // namespace varkolin::lan
