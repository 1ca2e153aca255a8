// Service control on Windows: the service's state and start through the service manager, the elevated install
// through the shell's `runas`, and the version test of the service's program files. Every program is run by its
// absolute path with a fixed environment, its output bounded.
#include <windows.h>

#include <shellapi.h>

#include <filesystem>
#include <thread>

#include <varkolin/os_error.hpp>
#include <varkolin/process.hpp>
#include <varkolin/wide_text.hpp>

#include "lan.hpp"
#include "lan_texts.hpp"
#include "service_manager_windows.hpp"

namespace varkolin::desktop {

using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

// The install's failure, naming the log file of the service.
constexpr const char* kTextInstallFailed = "نصب سرویس LAN ناموفق بود (جزئیات: C:\\ProgramData\\Varkolin\\lan.log).";

// What is kept of a version's output.
constexpr std::size_t kMaxToolOutput = 64 * 1024;
// The longest value of ProgramFiles that is read.
constexpr DWORD kMaxFolderChars = 32767;

}  // namespace

std::filesystem::path installed_lan_program() {
    std::wstring folder(kMaxFolderChars, L'\0');
    const DWORD n = ::GetEnvironmentVariableW(L"ProgramFiles", folder.data(), kMaxFolderChars);
    if (n == 0 || n >= kMaxFolderChars)
        folder = L"C:\\Program Files";
    else
        folder.resize(n);
    return std::filesystem::path(folder) / L"Varkolin LAN" / kLanProgramFile;
}

std::optional<std::string> service_program_version(const std::filesystem::path& program,
                                                   std::chrono::milliseconds limit) {
    ProcessSettings p;
    p.time_limit = limit;
    p.error_stream = ErrorStream::Discarded;
    p.output_limit = kMaxToolOutput;
    const auto r = run_process({narrow(program.wstring()), "version"}, p);
    if (!r.succeeded()) return std::nullopt;
    return output_text(r.out);
}

json read_lan_setup_status(const LanSettings& s) {
    std::optional<ServiceStatus> status;
    if (auto service = ServiceControl::open(s.service, SERVICE_QUERY_STATUS)) {
        if (auto st = service->status()) status = *st;
    }
    const bool installed = status.has_value();
    const bool running = installed && status->running();
    return lan_setup_status(s, installed, running);
}

// Only a stopped service is started (a starting or stopping one is left to finish), then the wait watches the
// state until the service runs.
Result<void> ensure_lan_service_running(const LanSettings& s) {
    auto service = ServiceControl::open(s.service, SERVICE_QUERY_STATUS | SERVICE_START);
    if (!service) return Error(kTextNotInstalled);
    auto status = service->status();
    if (status && status->running()) return {};
    if (status && status->stopped()) {
        auto started = service->start();
        if (!started) return Error(kTextStartFailed + started.error().full());
    }
    const auto deadline = Clock::now() + s.start_wait;
    while (true) {
        if (Clock::now() >= deadline) return Error(kTextStartTimeout);
        status = service->status();
        if (status && status->running()) return {};
        std::this_thread::sleep_for(s.poll);
    }
}

// The program beside the client runs `install` elevated; the prompt waits for the player, so there is no limit.
// When `cancel` turns true the wait ends with "cancelled": an elevated program cannot be ended from here, and it
// finishes its install on its own.
Result<void> install_lan_service(const LanSettings& s, const std::atomic<bool>* cancel) {
    std::error_code ec;
    if (s.bundled.empty() || !std::filesystem::is_regular_file(s.bundled, ec)) return Error(kTextNoBundled);
    const std::wstring file = s.bundled.wstring();
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.lpParameters = L"install";
    info.nShow = SW_HIDE;
    if (!::ShellExecuteExW(&info)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_CANCELLED) return Error(kTextCancelled);
        return Error(kTextInstallNotStarted + os_error_text(static_cast<int>(code)));
    }
    if (info.hProcess == nullptr) return Error(std::string(kTextInstallNotStarted) + "no process was started");
    const auto poll = static_cast<DWORD>(kProcessCancelPoll.count());
    DWORD waited = WAIT_TIMEOUT;
    DWORD wait_error = 0;
    while (waited == WAIT_TIMEOUT) {
        if (cancel != nullptr && cancel->load()) break;
        waited = ::WaitForSingleObject(info.hProcess, cancel != nullptr ? poll : INFINITE);
        if (waited == WAIT_FAILED) wait_error = ::GetLastError();
    }
    DWORD exit_code = 1;
    const bool ended = waited == WAIT_OBJECT_0;
    if (ended && !::GetExitCodeProcess(info.hProcess, &exit_code)) exit_code = 1;
    ::CloseHandle(info.hProcess);
    if (!ended) return waited == WAIT_TIMEOUT ? Error(kTextCancelled) : os_error(static_cast<int>(wait_error));
    if (exit_code != 0) return Error(kTextInstallFailed);
    return {};
}

}  // namespace varkolin::desktop
