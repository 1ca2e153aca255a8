// The LAN service's packet device: the virtual network device "Varkolin" that carries the lobby network on this
// machine. The platform layer (tun_linux.cpp: a TUN device; tun_windows.cpp: a Wintun adapter) brings it up;
// everything else sees only the PacketDevice interface.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "packet_device.hpp"
#include "varkolin/platform.hpp"
#include VARKOLIN_PLATFORM_HEADER(tun)

namespace varkolin::lan {

inline constexpr const char* kDeviceName = "Varkolin";
inline constexpr int kDeviceMtu = 1280;
inline constexpr int kDeviceMetric = 9000;

// Settings of the device's configuration steps; the defaults are the service's. The system's own settings come
// from TunPlatformOptions (tun_linux.hpp, tun_windows.hpp).
struct TunOptions : TunPlatformOptions {
    // Each setting is tried this often, with this pause after every failed try.
    int tries = 10;
    std::chrono::milliseconds retry_pause{500};
};

// The device; nothing happens until the first start. `sink` receives what the device reads (the service passes
// the engine's PacketSink).
std::shared_ptr<PacketDevice> make_tun_device(PacketHandler sink, TunOptions options = {});
// The same handing over each burst it reads: the packets, then the burst's end.
std::shared_ptr<PacketDevice> make_tun_device(BurstHandler sink, TunOptions options = {});

// "10.77.0.x".
std::string lan_address(std::uint8_t octet);

// Runs one setting up to `options.tries` times, pausing `options.retry_pause` after every failed try; the last
// try's error stands.
Result<void> retry_setting(const TunOptions& options, const std::function<Result<void>()>& step);

}  // namespace varkolin::lan
