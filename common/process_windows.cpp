// CreateProcessW with the quoted command line, no console window, a Unicode environment block of our own and only
// the three standard handles inherited. The program starts suspended inside a job object that ends every process
// in it when the job's last handle closes, so the time limit and a cancel end the program and all it started.
// Each output pipe is read by a thread of its own (anonymous pipes have no waits to share), so a program that fills
// one pipe cannot stall on it.
#include <windows.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>

#include "varkolin/command_line.hpp"
#include "varkolin/process.hpp"
#include "varkolin/wide_text.hpp"

namespace varkolin {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes read from a pipe at a time.
constexpr DWORD kReadChunk = 8192;

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            h_ = std::exchange(other.h_, nullptr);
        }
        return *this;
    }
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    void reset() {
        if (h_ != nullptr) ::CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

int last_error() { return static_cast<int>(::GetLastError()); }

std::wstring system_folder(UINT (*get)(LPWSTR, UINT)) {
    wchar_t buffer[MAX_PATH];
    const UINT n = get(buffer, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring(L"C:\\Windows");
}

UINT windows_folder(LPWSTR out, UINT size) { return ::GetSystemWindowsDirectoryW(out, size); }
UINT system32_folder(LPWSTR out, UINT size) { return ::GetSystemDirectoryW(out, size); }

// The child's whole environment, sorted by name as Windows wants it: nothing of the caller's.
std::wstring environment_block() {
    const std::wstring windows = system_folder(windows_folder);
    const std::wstring system32 = system_folder(system32_folder);
    const std::wstring drive = windows.substr(0, 2);
    const std::wstring temp = windows + L"\\Temp";
    const std::wstring variables[] = {
        L"PATH=" + system32 + L";" + windows + L";" + system32 + L"\\Wbem;" + system32 + L"\\WindowsPowerShell\\v1.0",
        L"SystemDrive=" + drive,
        L"SystemRoot=" + windows,
        L"TEMP=" + temp,
        L"TMP=" + temp,
        L"windir=" + windows,
    };
    std::wstring block;
    for (const auto& v : variables) {
        block += v;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

// An inheritable handle to the NUL device.
Handle null_device(DWORD access) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return Handle(
        ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
}

// A pipe whose writing end the child inherits; the reading end stays ours alone.
bool make_pipe(Handle& read_end, Handle& write_end) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE r = nullptr;
    HANDLE w = nullptr;
    if (!::CreatePipe(&r, &w, &inherit, 0)) return false;
    read_end = Handle(r);
    write_end = Handle(w);
    return ::SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0) != 0;
}

// A job that ends every process in it when its last handle is closed.
Handle make_job() {
    Handle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job) return job;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) job.reset();
    return job;
}

// Reads a pipe to its end, keeping up to `limit` bytes; the rest is read and dropped.
void drain(HANDLE pipe, std::string& sink, std::size_t limit) {
    std::array<char, kReadChunk> chunk{};
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(pipe, chunk.data(), kReadChunk, &n, nullptr) || n == 0) return;
        const std::size_t room = limit - std::min(limit, sink.size());
        sink.append(chunk.data(), std::min<std::size_t>(room, n));
    }
}

// Why a run stopped waiting before the program ended on its own.
enum class Stop { None, TimedOut, Cancelled };

// Waits for the program (and for its outputs to close) as long as the limits let it.
Stop wait_for_end(const std::vector<HANDLE>& waits, std::optional<Clock::time_point> deadline,
                  const std::atomic<bool>* cancel) {
    for (;;) {
        DWORD wait_ms = INFINITE;
        if (cancel != nullptr) {
            if (cancel->load()) return Stop::Cancelled;
            wait_ms = static_cast<DWORD>(kProcessCancelPoll.count());
        }
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) return Stop::TimedOut;
            wait_ms = std::min<DWORD>(wait_ms, static_cast<DWORD>(std::min<long long>(left, INFINITE - 1)));
        }
        const DWORD r = ::WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), TRUE, wait_ms);
        if (r != WAIT_TIMEOUT) return Stop::None;  // all ended (or the wait failed: nothing more to wait for)
    }
}

}  // namespace

ProcessOutcome run_process(const std::vector<std::string>& argv, const ProcessSettings& settings) {
    ProcessOutcome outcome;
    const auto line = windows_command_line(argv);
    if (!line) {
        outcome.start_error = ERROR_INVALID_PARAMETER;
        return outcome;
    }
    // Only an absolute path names the program: no search in the current folder or along PATH.
    const std::wstring program = widen(argv[0]);
    if (!std::filesystem::path(program).is_absolute()) {
        outcome.start_error = ERROR_FILE_NOT_FOUND;
        return outcome;
    }
    std::wstring command = widen(*line);
    std::wstring environment = environment_block();

    const bool separate = settings.error_stream == ErrorStream::Separate;
    Handle out_read, out_write, err_read, err_write;
    Handle input = null_device(GENERIC_READ);
    if (!input || !make_pipe(out_read, out_write) || (separate && !make_pipe(err_read, err_write))) {
        outcome.start_error = last_error();
        return outcome;
    }
    Handle discard;
    HANDLE error_target = err_write.get();
    if (settings.error_stream == ErrorStream::Merged) error_target = out_write.get();
    if (settings.error_stream == ErrorStream::Discarded) {
        discard = null_device(GENERIC_WRITE);
        if (!discard) {
            outcome.start_error = last_error();
            return outcome;
        }
        error_target = discard.get();
    }

    // The child inherits these handles and no other inheritable one this process holds (another thread's pipes).
    std::vector<HANDLE> inherited{input.get(), out_write.get()};
    if (error_target != out_write.get()) inherited.push_back(error_target);
    SIZE_T attribute_size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_size);
    std::vector<unsigned char> attribute_memory(attribute_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_memory.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_size)) {
        outcome.start_error = last_error();
        return outcome;
    }
    const bool listed = ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                                    inherited.size() * sizeof(HANDLE), nullptr, nullptr) != 0;

    Handle job = make_job();
    if (!job || !listed) {
        outcome.start_error = last_error();
        ::DeleteProcThreadAttributeList(attributes);
        return outcome;
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = out_write.get();
    startup.StartupInfo.hStdError = error_target;
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION info{};
    const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT;
    const BOOL started = ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, flags,
                                          environment.data(), nullptr, &startup.StartupInfo, &info);
    const int start_error = started ? 0 : last_error();
    ::DeleteProcThreadAttributeList(attributes);
    // Our copies of the child's ends: once the child (and whatever it starts) closes its own, the reads end.
    input.reset();
    out_write.reset();
    err_write.reset();
    discard.reset();
    if (!started) {
        outcome.start_error = start_error;
        return outcome;
    }
    Handle process(info.hProcess);
    Handle thread(info.hThread);
    if (!::AssignProcessToJobObject(job.get(), process.get())) {
        outcome.start_error = last_error();
        ::TerminateProcess(process.get(), 1);
        return outcome;
    }
    ::ResumeThread(thread.get());
    thread.reset();

    // The readers signal their ends through events the wait below includes.
    Handle out_done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Handle err_done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread out_reader([&] {
        drain(out_read.get(), outcome.out, settings.output_limit);
        ::SetEvent(out_done.get());
    });
    std::thread err_reader;
    std::vector<HANDLE> waits{process.get(), out_done.get()};
    if (separate) {
        err_reader = std::thread([&] {
            drain(err_read.get(), outcome.err, settings.output_limit);
            ::SetEvent(err_done.get());
        });
        waits.push_back(err_done.get());
    }

    std::optional<Clock::time_point> deadline;
    if (settings.time_limit.count() > 0) deadline = Clock::now() + settings.time_limit;
    const Stop stop = wait_for_end(waits, deadline, settings.cancel);
    // Ends the program and everything it started (also, on a normal end, whatever it left behind): their ends of
    // the pipes close with them, which ends the reads.
    ::TerminateJobObject(job.get(), 1);
    if (stop != Stop::None) ::WaitForSingleObject(process.get(), INFINITE);
    out_reader.join();
    if (err_reader.joinable()) err_reader.join();
    job.reset();

    outcome.timed_out = stop == Stop::TimedOut;
    outcome.cancelled = stop == Stop::Cancelled;
    DWORD code = 0;
    if (stop == Stop::None && ::GetExitCodeProcess(process.get(), &code) && code != STILL_ACTIVE)
        outcome.exit_code = static_cast<int>(code);
    return outcome;
}

}  // namespace varkolin
