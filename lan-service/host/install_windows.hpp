// The service's installation on Windows (install_windows.cpp): the folder and the service VarkolinLan, which the
// run under the service control manager (service_windows.cpp) names too.
#pragma once

#include <filesystem>
#include <string>

#include "install.hpp"
#include "log.hpp"

namespace varkolin::lan {

inline constexpr const wchar_t* kServiceNameWide = L"VarkolinLan";
// Who may do what with the service: LocalSystem runs and controls it, the Administrators group also changes and
// deletes it, interactive users may query and start it but not stop it.
inline constexpr const wchar_t* kServiceSecurity =
    L"D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)(A;;CCLCSWRPLOCRRC;;;IU)";

// Where the service is installed. The shipped program uses the defaults; only the test build moves the folder
// (under a root of the test's own).
struct InstallLayout {
    // "Varkolin LAN" in the folder the environment variable ProgramFiles names ("C:\Program Files" when unset).
    std::filesystem::path folder = default_folder();
    std::string log_path = varkolin::lan::log_path();
    std::filesystem::path exe_dir;  // the running program's folder

    static std::filesystem::path default_folder();
    // The folder moved below `root`.
    static InstallLayout under(const std::filesystem::path& root);
    std::filesystem::path executable() const { return folder / "varkolin-lan.exe"; }
};
// Its service stops within this many checks of its state, kServiceStopPollMs apart, or counts as hung.
inline constexpr int kServiceStopChecks = 40;
inline constexpr unsigned kServiceStopPollMs = 250;
// A locked file is copied again this often, kCopyRetryMs apart.
inline constexpr int kCopyTries = 20;
inline constexpr unsigned kCopyRetryMs = 250;

}  // namespace varkolin::lan
