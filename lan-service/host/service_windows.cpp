// The service's run under the Windows service control manager: the dispatcher takes the process's main thread,
// the service's main runs the serve loop on a thread of the dispatcher's, and the STOP and SHUTDOWN controls fire
// the loop's stop signal once.
#include <windows.h>

#include <mutex>
#include <optional>

#include "install_windows.hpp"
#include "log.hpp"
#include "service.hpp"
#include "service_windows.hpp"
#include "system_call_windows.hpp"
#include "texts.hpp"
#include "varkolin/os_error.hpp"

namespace varkolin::lan {
namespace {

// What the service's main and the control handler share; the dispatcher calls the main only once per process.
struct ServiceContext {
    const EngineFactory* make_engine = nullptr;
    const ServeOptions* options = nullptr;
    SERVICE_STATUS_HANDLE status = nullptr;
    std::mutex mutex;
    std::optional<StopSignal> stop;  // taken by the first STOP or SHUTDOWN
};

ServiceContext& context() {
    static ServiceContext ctx;
    return ctx;
}

Result<void> report(SERVICE_STATUS_HANDLE handle, DWORD state, DWORD controls, StopReport exit = {}) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = controls;
    status.dwWin32ExitCode = exit.win32_exit_code;
    status.dwServiceSpecificExitCode = exit.service_exit_code;
    if (!::SetServiceStatus(handle, &status)) return system_call_error(::GetLastError());
    return {};
}

DWORD WINAPI control_handler(DWORD control, DWORD, void*, void* data) {
    auto& ctx = *static_cast<ServiceContext*>(data);
    switch (control) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN: {
            std::optional<StopSignal> stop;
            {
                std::lock_guard lock(ctx.mutex);
                stop.swap(ctx.stop);
            }
            if (stop) stop->fire();
            return NO_ERROR;
        }
        case SERVICE_CONTROL_INTERROGATE: return NO_ERROR;
        default: return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI service_main(DWORD, LPWSTR*) {
    auto& ctx = context();
    open_log_at(ctx.options->log_path);
    log_line(std::string("service ") + kLanVersion + " starting");

    ctx.status = ::RegisterServiceCtrlHandlerExW(kServiceNameWide, control_handler, &ctx);
    if (ctx.status == nullptr) {
        log_line("service failed: " + system_call_error(::GetLastError()).full());
        return;
    }
    // The stop signal is in the handler's slot before the manager hears that the service runs.
    Result<void> result =
        run_serve_loop(2, *ctx.make_engine, *ctx.options, 0, [&](const StopSignal& stop) -> Result<void> {
            {
                std::lock_guard lock(ctx.mutex);
                ctx.stop.emplace(stop);
            }
            if (auto r = report(ctx.status, SERVICE_RUNNING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN); !r)
                return r;
            return {};
        });
    // Once the process's only service reports stopped, the dispatcher returns on the main thread and the process may
    // end before this thread goes on: the log line comes first. A loop that failed
    // before the service ran (its running could not be reported) is reported as stopped too, so that the manager
    // does not wait for a start that never comes.
    log_line(result ? std::string("service stopped") : "service failed: " + result.error().full());
    if (auto r = report(ctx.status, SERVICE_STOPPED, 0, stop_report(result)); !r)
        log_line("service stop not reported: " + r.error().full());
}

}  // namespace

StopReport stop_report(const Result<void>& outcome) {
    if (outcome) return {};
    return {ERROR_SERVICE_SPECIFIC_ERROR, kServeLoopFailed};
}

Result<void> run_service(const EngineFactory& make_engine, const ServeOptions& options) {
    auto& ctx = context();
    ctx.make_engine = &make_engine;
    ctx.options = &options;
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(kServiceNameWide), service_main}, {nullptr, nullptr}};
    if (!::StartServiceCtrlDispatcherW(table)) return system_call_error(::GetLastError());
    return {};
}

}  // namespace varkolin::lan
