// The TUN device's settings on Linux (tun_linux.cpp): none beyond the shared ones.
#pragma once

namespace varkolin::lan {

struct TunPlatformOptions {};

}  // namespace varkolin::lan
