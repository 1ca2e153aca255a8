// What the service tells the service control manager when it stops (service_windows.cpp).
#pragma once

#include <windows.h>

#include "varkolin/result.hpp"

namespace varkolin::lan {

// The service's own exit code for a serve loop that failed (its error is in the log).
inline constexpr DWORD kServeLoopFailed = 1;

// The exit codes of a SERVICE_STOPPED report.
struct StopReport {
    DWORD win32_exit_code = NO_ERROR;
    DWORD service_exit_code = 0;
};

// The report for the serve loop's outcome: a clean stop, or a failure the manager records (and its recovery
// actions see) as the service's own error kServeLoopFailed.
StopReport stop_report(const Result<void>& outcome);

}  // namespace varkolin::lan
