/*
 * Wraps the service control manager. open connects to the local manager and then opens the named
 * service with the requested access, returning the system error of whichever step fails. status
 * and start then act on the service handle that open kept.
 */
#include "service_manager_windows.hpp"

#include <varkolin/os_error.hpp>
#include <varkolin/wide_text.hpp>

namespace varkolin::desktop {

Result<ServiceControl> ServiceControl::open(const std::string& service, DWORD access) {
    ServiceControl s;
    s.manager_.reset(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!s.manager_) return os_error(static_cast<int>(::GetLastError()));
    s.service_.reset(::OpenServiceW(s.manager_.get(), widen(service).c_str(), access));
    if (!s.service_) return os_error(static_cast<int>(::GetLastError()));
    return s;
}

Result<ServiceStatus> ServiceControl::status() const {
    SERVICE_STATUS_PROCESS info{};
    DWORD needed = 0;
    // The state and the process id come from one query into a fixed-size structure on the stack.
    if (!::QueryServiceStatusEx(service_.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&info), sizeof info,
                                &needed))
        return os_error(static_cast<int>(::GetLastError()));
    return ServiceStatus{info.dwCurrentState, info.dwProcessId};
}

Result<void> ServiceControl::start() const {
    if (!::StartServiceW(service_.get(), 0, nullptr)) return os_error(static_cast<int>(::GetLastError()));
    return {};
}

}  // namespace varkolin::desktop
