// The LAN service's packet device: the virtual network device "Varkolin" that carries the lobby network on this
// machine. The platform layer (tun_linux.cpp: a TUN device; tun_windows.cpp: a Wintun adapter) brings it up;
// everything else sees only the PacketDevice interface.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "packet_device.hpp"

namespace varkolin::lan {

inline constexpr const char* kDeviceName = "Varkolin";
inline constexpr int kDeviceMtu = 1280;
inline constexpr int kDeviceMetric = 9000;

// Settings of the device's configuration steps; the defaults are the service's.
struct TunOptions {
    // Each setting is tried this often, with this pause after every failed try.
    int tries = 10;
    std::chrono::milliseconds retry_pause{500};
#ifdef _WIN32
    // The Wintun library, by its full path (the service passes its own folder joined with kWintunLibrary).
    std::filesystem::path library;
    // Whether the adapter's interface is looked up and given its address, MTU and metric, and the firewall told;
    // only device tests without a real adapter turn it off.
    bool configure = true;
#endif
};

#ifdef _WIN32
inline constexpr const char* kWintunLibrary = "wintun.dll";
// The Wintun ring session's capacity.
inline constexpr unsigned kWintunRingBytes = 0x400000;
#endif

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
