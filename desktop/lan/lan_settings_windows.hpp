// The LAN service's settings of the Windows edition: the service's name, its program, its control pipe and the
// process the pipe's server must be.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace varkolin::desktop {

// The service's program file, beside the client and where the service is installed.
inline constexpr const char* kLanProgramFile = "varkolin-lan.exe";

// "Varkolin LAN\varkolin-lan.exe" in the folder the environment variable ProgramFiles names ("C:\Program Files"
// when it is not set).
std::filesystem::path installed_lan_program();

struct LanPlatformSettings {
    std::filesystem::path installed = installed_lan_program();
    std::string service = "VarkolinLan";
    std::string pipe_path = R"(\\.\pipe\varkolin-lan)";
    // The only process the pipe's server may be. None (always, outside tests): the service's own process, as the
    // service manager reports it while the channel is opened.
    std::optional<std::uint32_t> server_process;
};

}  // namespace varkolin::desktop
