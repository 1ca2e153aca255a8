// The service's installation and removal: the program in its folder, and on Linux the systemd unit and the polkit
// rule (install_linux.cpp), on Windows the service VarkolinLan with its access rights (install_windows.cpp).
#pragma once

#include <filesystem>
#include <string>

#include "log.hpp"
#include "varkolin/result.hpp"

namespace varkolin::lan {

#ifdef _WIN32
inline constexpr const wchar_t* kServiceNameWide = L"VarkolinLan";
// Who may do what with the service: LocalSystem runs and controls it, the Administrators group also changes and
// deletes it, interactive users may query and start it but not stop it.
inline constexpr const wchar_t* kServiceSecurity =
    L"D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)(A;;CCLCSWRPLOCRRC;;;IU)";
#else
inline constexpr const char* kUnitName = "varkolin-lan.service";
#endif
inline constexpr const char* kServiceDisplayName = "Varkolin LAN";
// Shown as a comment at the head of the unit: systemd has no field for a long description.
inline constexpr const char* kServiceDescription =
    "شبکهٔ LAN لابیهای وارکولین در اینترنت ملی. فقط وقتی به شبکهٔ یه لابی وصلی کار میکنه.";

#ifdef _WIN32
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
#else
// The unit's limit of open descriptors (systemd's default soft limit is 1024).
inline constexpr unsigned kServiceOpenFiles = 8192;

// Where the service is installed and how systemd is reached. The shipped program uses the defaults; only the test
// build moves them (under a root of the test's own, with a systemctl of its own).
struct InstallLayout {
    std::filesystem::path folder = "/opt/varkolin-lan";
    std::filesystem::path unit_file = "/etc/systemd/system/varkolin-lan.service";
    std::filesystem::path rule_file = "/etc/polkit-1/rules.d/60-varkolin-lan.rules";
    std::string log_path = kLogPath;
    std::string systemctl = "/usr/bin/systemctl";
    std::filesystem::path exe_dir;  // the running program's folder

    // Every path of the defaults moved below `root`.
    static InstallLayout under(const std::filesystem::path& root);
    std::filesystem::path executable() const { return folder / "varkolin-lan"; }
};

// The systemd unit that runs `exe service`, started on demand only.
std::string unit_text(const std::filesystem::path& exe);
// The polkit rule: local active users may start the unit, and do nothing else with it.
std::string polkit_rule_text();
#endif

// `install`: copies the running program into the folder (replacing a stopped copy atomically), writes the unit and
// the rule, reloads systemd; on Windows copies it with wintun.dll and creates or updates the service. A running
// service is stopped first and left stopped. Logs its progress.
Result<void> install_service(const InstallLayout& layout);
// `uninstall`: stops the service, removes the unit, the rule and the folder (unless it runs from there).
Result<void> uninstall_service(const InstallLayout& layout);

}  // namespace varkolin::lan
