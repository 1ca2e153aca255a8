// The LAN service's settings of the Linux edition: systemd's unit, pkexec for the install, the control socket.
#pragma once

#include <filesystem>
#include <string>

#include <varkolin/user_id.hpp>

namespace varkolin::desktop {

// The service's program file, beside the client and where the service is installed.
inline constexpr const char* kLanProgramFile = "varkolin-lan";

struct LanPlatformSettings {
    std::filesystem::path installed = "/opt/varkolin-lan/varkolin-lan";
    std::filesystem::path systemctl = "/usr/bin/systemctl";
    std::filesystem::path pkexec = "/usr/bin/pkexec";
    std::string unit = "varkolin-lan.service";
    std::string socket_path = "/run/varkolin-lan.sock";
    UserId service_uid = 0;  // the only owner the socket's peer may have
};

}  // namespace varkolin::desktop
