// The LAN service's settings of the Windows edition: the service's name and its control pipe.
#pragma once

#include <string>

namespace varkolin::desktop {

struct LanPlatformSettings {
    std::string service = "varkolin-lan";
    std::string pipe_path = R"(\\.\pipe\varkolin-lan)";
};

}  // namespace varkolin::desktop
