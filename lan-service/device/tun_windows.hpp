// The Wintun adapter's settings and constants (tun_windows.cpp).
#pragma once

#include <filesystem>

namespace varkolin::lan {

inline constexpr const char* kWintunLibrary = "wintun.dll";
// The Wintun ring session's capacity.
inline constexpr unsigned kWintunRingBytes = 0x400000;

struct TunPlatformOptions {
    // The Wintun library, by its full path (the service passes its own folder joined with kWintunLibrary).
    std::filesystem::path library;
    // Whether the adapter's interface is looked up and given its address, MTU and metric, and the firewall told;
    // only device tests without a real adapter turn it off.
    bool configure = true;
};

}  // namespace varkolin::lan
