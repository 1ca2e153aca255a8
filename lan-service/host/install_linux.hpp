// The service's installation on Linux (install_linux.cpp): the folder, the systemd unit and the polkit rule.
#pragma once

#include <filesystem>
#include <string>

#include "install.hpp"
#include "log.hpp"

namespace varkolin::lan {

inline constexpr const char* kUnitName = "varkolin-lan.service";
// The unit's limit of open descriptors (systemd's default soft limit is 1024).
inline constexpr unsigned kServiceOpenFiles = 8192;

// Where the service is installed and how systemd is reached. The shipped program uses the defaults; only the test
// build moves them (under a root of the test's own, with a systemctl of its own).
struct InstallLayout {
    std::filesystem::path folder = "/opt/varkolin-lan";
    std::filesystem::path unit_file = "/etc/systemd/system/varkolin-lan.service";
    std::filesystem::path rule_file = "/etc/polkit-1/rules.d/60-varkolin-lan.rules";
    std::string log_path = varkolin::lan::log_path();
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

}  // namespace varkolin::lan
