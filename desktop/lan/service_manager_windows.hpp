// The service manager's view of the LAN service on Windows: its state and its process, and a start. Each open
// holds its own manager and service handles and closes them when it goes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include <varkolin/result.hpp>

namespace varkolin::desktop {

struct ServiceStatus {
    DWORD state = 0;            // SERVICE_RUNNING, SERVICE_STOPPED, SERVICE_START_PENDING, …
    std::uint32_t process = 0;  // the service's process while it has one, else 0
    bool running() const { return state == SERVICE_RUNNING; }
    bool stopped() const { return state == SERVICE_STOPPED; }
};

class ServiceControl {
public:
    // Connects to the local service manager and opens `service` (UTF-8) with `access`; the system's error text
    // when either fails.
    static Result<ServiceControl> open(const std::string& service, DWORD access);

    Result<ServiceStatus> status() const;
    // Asks the manager to start the service, with no arguments.
    Result<void> start() const;

private:
    struct Close {
        void operator()(SC_HANDLE h) const { ::CloseServiceHandle(h); }
    };
    using Handle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, Close>;
    Handle manager_;
    Handle service_;
};

}  // namespace varkolin::desktop
