// The service's installation and removal: the program in its folder, and on Linux the systemd unit and the polkit
// rule (install_linux.cpp), on Windows the service VarkolinLan with its access rights (install_windows.cpp). Where
// the service goes, InstallLayout, is each system's own (install_linux.hpp, install_windows.hpp).
#pragma once

#include "varkolin/result.hpp"

namespace varkolin::lan {

inline constexpr const char* kServiceDisplayName = "Varkolin LAN";
// Shown as a comment at the head of the unit: systemd has no field for a long description.
inline constexpr const char* kServiceDescription =
    "شبکهٔ LAN لابیهای وارکولین در اینترنت ملی. فقط وقتی به شبکهٔ یه لابی وصلی کار میکنه.";

struct InstallLayout;

// `install`: copies the running program into the folder (replacing a stopped copy atomically), writes the unit and
// the rule, reloads systemd; on Windows copies it with wintun.dll and creates or updates the service. A running
// service is stopped first and left stopped. Logs its progress.
Result<void> install_service(const InstallLayout& layout);
// `uninstall`: stops the service, removes the unit, the rule and the folder (unless it runs from there).
Result<void> uninstall_service(const InstallLayout& layout);

}  // namespace varkolin::lan
