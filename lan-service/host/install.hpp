// The service's installation and removal: the program in its folder, the systemd unit and the polkit rule.
#pragma once

#include <filesystem>
#include <string>

#include "log.hpp"
#include "varkolin/result.hpp"

namespace varkolin::lan {

inline constexpr const char* kUnitName = "varkolin-lan.service";
inline constexpr const char* kServiceDisplayName = "Varkolin LAN";
// Shown as a comment at the head of the unit: systemd has no field for a long description.
inline constexpr const char* kServiceDescription =
    "شبکهٔ LAN لابیهای وارکولین در اینترنت ملی. فقط وقتی به شبکهٔ یه لابی وصلی کار میکنه.";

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

// `install`: copies the running program into the folder (replacing a stopped copy atomically), writes the unit and
// the rule, reloads systemd. A running service is stopped first and left stopped. Logs its progress.
Result<void> install_service(const InstallLayout& layout);
// `uninstall`: stops the service, removes the unit, the rule and the folder (unless it runs from there).
Result<void> uninstall_service(const InstallLayout& layout);

}  // namespace varkolin::lan
