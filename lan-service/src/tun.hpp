// The LAN service's packet device: the virtual network device "Varkolin" that carries the lobby network on this
// machine. The platform layer (tun_linux.cpp) brings it up; everything else sees only the PacketDevice interface.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "engine.hpp"

namespace varkolin::lan {

inline constexpr const char* kDeviceName = "Varkolin";
inline constexpr int kDeviceMtu = 1280;
inline constexpr int kDeviceMetric = 9000;

// Receives each packet the device reads, on the device's reader thread; the bytes are valid only during the call.
// The service passes its PacketSink.
using PacketHandler = std::function<void(std::span<const std::uint8_t>)>;

// Settings of the device's configuration steps; the defaults are the service's.
struct TunOptions {
    // Each setting is tried this often, with this pause after every failed try.
    int tries = 10;
    std::chrono::milliseconds retry_pause{500};
};

// The Linux edition: a TUN device from /dev/net/tun. Nothing happens until the first start.
std::shared_ptr<PacketDevice> make_tun_device(PacketHandler sink, TunOptions options = {});

// "10.77.0.x".
std::string lan_address(std::uint8_t octet);

}  // namespace varkolin::lan
