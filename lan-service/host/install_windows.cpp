// `install` and `uninstall` on Windows: the program and wintun.dll in the folder under Program Files, the service
// VarkolinLan (own process, started on demand, LocalSystem) with its description and access rights.
#include <windows.h>
//
#include <sddl.h>

#include <cstdlib>
#include <thread>

#include "engine.hpp"
#include "install_windows.hpp"
#include "system_call_windows.hpp"
#include "texts.hpp"
#include "varkolin/command_line.hpp"
#include "varkolin/executable_path.hpp"
#include "varkolin/os_error.hpp"
#include "varkolin/process.hpp"
#include "varkolin/utf8_path.hpp"
#include "varkolin/wide_text.hpp"

namespace varkolin::lan {

namespace fs = std::filesystem;

// The base folder comes from the ProgramFiles environment variable, or C:\Program Files when that
// variable is unset or empty. The folder takes the service's display name, e.g. C:\Program
// Files\Varkolin LAN.
fs::path InstallLayout::default_folder() {
    const wchar_t* programs = ::_wgetenv(L"ProgramFiles");
    const fs::path base =
        programs != nullptr && *programs != L'\0' ? fs::path(programs) : fs::path(L"C:\\Program Files");
    return base / kServiceDisplayName;
}

// Only the folder and the log path move below `root`. install_service and uninstall_service still
// open the local machine's service manager whatever the layout.
InstallLayout InstallLayout::under(const fs::path& root) {
    InstallLayout layout;
    layout.folder = root / kServiceDisplayName;
    layout.log_path = path_utf8(root / "lan.log");
    return layout;
}

namespace {

// For each firewall profile, the script drops the alias 'Varkolin', empty entries and
// NotConfigured from the disabled interface aliases. A list left empty is written back as the
// single value NotConfigured.
constexpr const char* kFirewallCleanupScript =
    "$a='Varkolin'; foreach ($p in Get-NetFirewallProfile) { $l = @($p.DisabledInterfaceAliases | Where-Object { "
    "$_ -and $_ -ne 'NotConfigured' -and $_ -ne $a }); if ($l.Count -eq 0) { $l = @('NotConfigured') }; "
    "Set-NetFirewallProfile -Name $p.Name -DisabledInterfaceAliases $l }";

// A service manager or service handle, closed with its owner.
class ServiceHandle {
public:
    // Takes ownership of `h`, which may be null for no handle. The destructor closes only a
    // non-null handle.
    explicit ServiceHandle(SC_HANDLE h = nullptr) : h_(h) {}
    ~ServiceHandle() {
        if (h_ != nullptr) ::CloseServiceHandle(h_);
    }
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
    // Swapping hands the previously held handle to `other`, which closes it when destroyed;
    // `service = ServiceHandle(...)` relies on this. Copying is deleted, so no handle can be
    // closed twice.
    ServiceHandle& operator=(ServiceHandle&& other) noexcept {
        std::swap(h_, other.h_);
        return *this;
    }
    SC_HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    SC_HANDLE h_;
};

// Gives the service's current SERVICE_* state, e.g. SERVICE_STOPPED or SERVICE_RUNNING, or the
// query's system error.
Result<DWORD> service_state(SC_HANDLE service) {
    SERVICE_STATUS status{};
    if (!::QueryServiceStatus(service, &status)) return system_call_error(::GetLastError());
    return status.dwCurrentState;
}

// Makes sure the service is stopped: a STOP control, then its state checked until STOPPED or about 10 seconds.
Result<void> stop_service_and_wait(SC_HANDLE service) {
    auto state = service_state(service);
    if (!state) return std::move(state).error();
    if (*state == SERVICE_STOPPED) return {};
    // The STOP control's result is not checked. A refused stop shows in the polling below and ends
    // in kServiceDidNotStop.
    SERVICE_STATUS ignored{};
    ::ControlService(service, SERVICE_CONTROL_STOP, &ignored);
    // Each round checks before it sleeps, so a service that stops at once costs no pause.
    for (int i = 0; i < kServiceStopChecks; ++i) {
        state = service_state(service);
        if (!state) return std::move(state).error();
        if (*state == SERVICE_STOPPED) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(kServiceStopPollMs));
    }
    return Error(text::kServiceDidNotStop);
}

// Copies over the destination, again while the file is locked (a program that has only just ended).
Result<void> copy_with_retries(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    for (int i = 0; i < kCopyTries; ++i) {
        // With `ec`, copy_file returns false and sets `ec` instead of throwing. The error reported
        // is the one from the last attempt.
        if (fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(kCopyRetryMs));
    }
    return Error(ec.message()).context("copying " + path_utf8(from) + " to " + path_utf8(to));
}

Result<void> set_service_security(SC_HANDLE service) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    // kServiceSecurity is SDDL text, converted into a descriptor that the system allocates. Only
    // that descriptor's DACL is applied to the service.
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kServiceSecurity, SDDL_REVISION_1, &sd, nullptr))
        return system_call_error(::GetLastError());
    const BOOL set = ::SetServiceObjectSecurity(service, DACL_SECURITY_INFORMATION, sd);
    // GetLastError is read before LocalFree, which could overwrite it. The descriptor is freed
    // whether or not the call succeeded.
    const DWORD err = ::GetLastError();
    ::LocalFree(sd);
    if (!set) return system_call_error(err);
    return {};
}

// Only the spelling is compared, with no file system lookup. For example, C:\a\..\b and C:\b
// match, but a link to the same file does not.
bool same_path(const fs::path& a, const fs::path& b) {
    return a.lexically_normal().wstring() == b.lexically_normal().wstring();
}

std::string powershell_program() {
    wchar_t buffer[MAX_PATH];
    // GetSystemDirectoryW returns 0 on failure and the needed size when the buffer is too small.
    // Only 0 < n < MAX_PATH means the buffer holds the whole path.
    const UINT n = ::GetSystemDirectoryW(buffer, MAX_PATH);
    const std::string system = n > 0 && n < MAX_PATH ? narrow(std::wstring_view(buffer, n)) : "C:\\Windows\\System32";
    return system + "\\WindowsPowerShell\\v1.0\\powershell.exe";
}

}  // namespace

Result<void> install_service(const InstallLayout& layout) {
    std::error_code ec;
    // This check runs before anything changes, because wintun.dll is copied from beside the
    // running program.
    if (!fs::exists(fs::symlink_status(layout.exe_dir / "wintun.dll", ec)))
        return Error("wintun.dll is missing next to varkolin-lan.exe");
    log_line("installing " + std::string(kLanVersion) + " into " + path_utf8(layout.folder));

    // Create rights are asked for even when the service exists, so a caller who lacks them fails
    // here before any service is stopped.
    ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
    if (!manager) return system_call_error(::GetLastError());
    constexpr DWORD kAccess = SERVICE_QUERY_STATUS | SERVICE_START | SERVICE_STOP | SERVICE_CHANGE_CONFIG | WRITE_DAC;
    ServiceHandle service(::OpenServiceW(manager.get(), kServiceNameWide, kAccess));
    // An absent service gives a null handle rather than an error. In that case the service is
    // created below instead of being reconfigured.
    if (service)
        if (auto r = stop_service_and_wait(service.get()); !r) return r;

    fs::create_directories(layout.folder, ec);
    if (ec) return Error(ec.message()).context("creating " + path_utf8(layout.folder));
    auto exe = executable_path();
    if (!exe) return std::move(exe).error();
    const fs::path installed = layout.executable();
    // When the program runs from the installed copy, nothing is copied: its own running file
    // cannot be overwritten, and wintun.dll is already in place.
    if (!same_path(*exe, installed)) {
        if (auto r = copy_with_retries(*exe, installed); !r) return r;
        if (auto r = copy_with_retries(layout.exe_dir / "wintun.dll", layout.folder / "wintun.dll"); !r) return r;
        const fs::path licence = layout.exe_dir / "wintun-LICENSE.txt";
        // The licence file is copied only if it exists. A failure to copy it is ignored.
        if (fs::exists(licence, ec))
            fs::copy_file(licence, layout.folder / "wintun-LICENSE.txt", fs::copy_options::overwrite_existing, ec);
    }

    // The program's path always in quotes (a path with a blank must be, and quotes never hurt), then `service`.
    const auto line = windows_command_line({path_utf8(installed), "service"});
    if (!line) return Error("the installation folder's path holds a quote: " + path_utf8(installed));
    const std::wstring command = widen(*line);
    const std::wstring display = widen(kServiceDisplayName);
    if (service) {
        // L"" clears the load order group and the double-null L"\0" empties the dependencies. The
        // null password leaves the stored one unchanged.
        if (!::ChangeServiceConfigW(service.get(), SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                    SERVICE_ERROR_NORMAL, command.c_str(), L"", nullptr, L"\0", L"LocalSystem", nullptr,
                                    display.c_str()))
            return system_call_error(::GetLastError());
    } else {
        // A null account name makes the new service run as LocalSystem, as the update path does.
        // kAccess covers the description and DACL calls below.
        service = ServiceHandle(::CreateServiceW(manager.get(), kServiceNameWide, display.c_str(), kAccess,
                                                 SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                                 command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
        if (!service) return system_call_error(::GetLastError());
    }
    std::wstring description = widen(kServiceDescription);
    // SERVICE_DESCRIPTIONW needs a mutable pointer, which is why the text lives in a local string
    // until the call returns.
    SERVICE_DESCRIPTIONW text{description.data()};
    if (!::ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &text))
        return system_call_error(::GetLastError());
    if (auto r = set_service_security(service.get()); !r) return r;
    log_line("installed");
    return {};
}

Result<void> uninstall_service(const InstallLayout& layout) {
    // The manager gets only connect rights; delete, stop and query rights are requested from the
    // service itself. If the service is absent, removal continues with the firewall and the
    // folder.
    ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return system_call_error(::GetLastError());
    ServiceHandle service(
        ::OpenServiceW(manager.get(), kServiceNameWide, DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS));
    if (service) {
        if (auto r = stop_service_and_wait(service.get()); !r) return r;
        if (!::DeleteService(service.get())) return system_call_error(::GetLastError());
    }
    // A failed firewall cleanup is only logged; uninstalling still succeeds.
    if (auto r = run_command(powershell_program(), {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                                    "-Command", kFirewallCleanupScript});
        !r)
        log_line("firewall: " + r.error().full());
    std::error_code ec;
    // The folder stays when the program runs from it, and errors from remove_all are ignored.
    if (!same_path(layout.folder, layout.exe_dir)) fs::remove_all(layout.folder, ec);
    log_line("uninstalled");
    return {};
}

}  // namespace varkolin::lan
