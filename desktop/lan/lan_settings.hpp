// Where the LAN service and the system's tools are, and how long the client waits for them.
#pragma once

#include <chrono>
#include <filesystem>

// LanPlatformSettings: the service's place and name, the channel's address and the system tools of this platform
// (lan_settings_<platform>.hpp, chosen by the build).
#include VARKOLIN_LAN_SETTINGS_PLATFORM_HPP

namespace varkolin::desktop {

// Where the LAN service and the system's tools are, and how long the client waits for them. Production values
// are fixed; tests build their own settings (temporary programs, a socket of their own, shortened waits).
struct LanSettings : LanPlatformSettings {
    std::filesystem::path bundled;  // the program shipped beside the client

    std::chrono::milliseconds start_wait{10000};
    std::chrono::milliseconds poll{100};
    std::chrono::milliseconds open_retry{5000};
    std::chrono::milliseconds reply_wait{25000};
    std::chrono::milliseconds version_wait{10000};

    // The bundled program is the service's program file (kLanProgramFile) in the folder of the running client.
    static LanSettings production();
    // The settings of a client installed as `client`: the bundled program is the service's program file beside it.
    static LanSettings beside(const std::filesystem::path& client);
};

}  // namespace varkolin::desktop
