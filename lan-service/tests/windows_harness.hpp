// Windows test helpers: a folder of the test's own, the program started in the background with its outputs in
// files, and a client of the program's named pipe. Every wait has a generous ceiling and ends as soon as its event
// comes.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "varkolin/command_line.hpp"
#include "varkolin/wide_text.hpp"

namespace harness {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using varkolin::narrow;
using varkolin::widen;

// How long a test waits for something that happens at once on an idle machine.
inline constexpr auto kCeiling = 60s;

// Whether this runs under wine, which does not do everything Windows does (said where a test depends on it).
inline bool under_wine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A path the build gave in its own (Unix) form, as wine's drive Z: shows it.
inline std::string host_path(std::string path) {
    if (path.empty() || path[0] != '/') return path;
    for (auto& c : path)
        if (c == '/') c = '\\';
    return "Z:" + path;
}

// The folder of the running test program.
inline fs::path executable_folder() {
    wchar_t buffer[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return fs::path(std::wstring(buffer, n)).parent_path();
}

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct TempDir {
    fs::path path;
    TempDir() {
        static int made = 0;
        path = fs::temp_directory_path() / ("vk-lan-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                            std::to_string(++made) + "-" + std::to_string(::GetTickCount64()));
        fs::create_directories(path);
    }
    // A program that has just ended may hold its files a moment longer: the removal is tried again for a while.
    ~TempDir() {
        const auto until = std::chrono::steady_clock::now() + 10s;
        std::error_code ec;
        while (fs::remove_all(path, ec) == static_cast<std::uintmax_t>(-1) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(100ms);
    }
};

// A pipe name of this test process's own.
inline std::string test_pipe_name() {
    static int made = 0;
    return "\\\\.\\pipe\\varkolin-lan-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++made);
}

// A program running in the background; standard output and error go to files in `dir`. Ended when dropped.
class Program {
public:
    Program(const std::string& exe, const std::vector<std::string>& args, const fs::path& dir,
            const std::map<std::string, std::string>& env = {})
        : out_(dir / ("out-" + std::to_string(++count()))), err_(dir / ("err-" + std::to_string(count()))) {
        std::vector<std::string> argv{exe};
        argv.insert(argv.end(), args.begin(), args.end());
        std::wstring line = widen(varkolin::windows_command_line(argv).value_or(exe));
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        const HANDLE out = ::CreateFileW(out_.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        const HANDLE err = ::CreateFileW(err_.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = nullptr;
        si.hStdOutput = out;
        si.hStdError = err;
        std::wstring block = environment(env);
        PROCESS_INFORMATION pi{};
        started_ = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                    CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(), nullptr, &si, &pi);
        ::CloseHandle(out);
        ::CloseHandle(err);
        if (started_) {
            process_ = pi.hProcess;
            ::CloseHandle(pi.hThread);
        }
    }
    ~Program() {
        if (process_ == nullptr) return;
        if (running()) ::TerminateProcess(process_, 9);
        ::WaitForSingleObject(process_, 30000);
        ::CloseHandle(process_);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return started_; }
    bool running() const { return process_ != nullptr && ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }
    // The exit code once it ended within `limit`.
    std::optional<DWORD> wait(std::chrono::milliseconds limit = kCeiling) const {
        if (process_ == nullptr || ::WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        ::GetExitCodeProcess(process_, &code);
        return code;
    }
    std::string out() const { return slurp(out_); }
    std::string err() const { return slurp(err_); }

private:
    static int& count() {
        static int n = 0;
        return n;
    }
    // This process's environment with `env` laid over it.
    static std::wstring environment(const std::map<std::string, std::string>& env) {
        std::map<std::wstring, std::wstring> vars;
        wchar_t* block = ::GetEnvironmentStringsW();
        for (const wchar_t* p = block; *p != L'\0'; p += std::wcslen(p) + 1) {
            const std::wstring entry(p);
            const auto eq = entry.find(L'=', 1);
            if (eq != std::wstring::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        ::FreeEnvironmentStringsW(block);
        for (const auto& [k, v] : env) vars[widen(k)] = widen(v);
        std::wstring out;
        for (const auto& [k, v] : vars) out += k + L"=" + v + L'\0';
        out += L'\0';
        return out;
    }

    fs::path out_, err_;
    bool started_ = false;
    HANDLE process_ = nullptr;
};

// One connection to a named pipe, blocking, with every wait bounded.
class PipeClient {
public:
    // Connects, trying again while the server is not there yet or busy, up to `limit`.
    explicit PipeClient(const std::string& name, std::chrono::milliseconds limit = kCeiling) {
        const auto until = std::chrono::steady_clock::now() + limit;
        const std::wstring wide = widen(name);
        for (;;) {
            pipe_ = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (pipe_ != INVALID_HANDLE_VALUE) return;
            last_error_ = ::GetLastError();
            if (std::chrono::steady_clock::now() >= until) return;
            if (last_error_ == ERROR_PIPE_BUSY)
                ::WaitNamedPipeW(wide.c_str(), 1000);
            else
                std::this_thread::sleep_for(20ms);
        }
    }
    ~PipeClient() { close(); }
    PipeClient(const PipeClient&) = delete;
    PipeClient& operator=(const PipeClient&) = delete;

    bool connected() const { return pipe_ != INVALID_HANDLE_VALUE; }
    DWORD last_error() const { return last_error_; }
    void close() {
        if (pipe_ != INVALID_HANDLE_VALUE) ::CloseHandle(pipe_);
        pipe_ = INVALID_HANDLE_VALUE;
    }

    bool send(const std::string& text) {
        std::size_t done = 0;
        while (done < text.size()) {
            DWORD n = 0;
            if (!::WriteFile(pipe_, text.data() + done, static_cast<DWORD>(text.size() - done), &n, nullptr))
                return false;
            done += n;
        }
        return true;
    }

    // The next line with its line feed taken off; nullopt when the server ended the connection or nothing came
    // within `limit`.
    std::optional<std::string> line(std::chrono::milliseconds limit = kCeiling) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (const auto lf = buffer_.find('\n'); lf != std::string::npos) {
                std::string out = buffer_.substr(0, lf);
                buffer_.erase(0, lf + 1);
                return out;
            }
            DWORD ready = 0;
            if (!::PeekNamedPipe(pipe_, nullptr, 0, nullptr, &ready, nullptr)) {
                ended_ = true;
                return std::nullopt;
            }
            if (ready == 0) {
                if (std::chrono::steady_clock::now() >= until) return std::nullopt;
                std::this_thread::sleep_for(5ms);
                continue;
            }
            std::string chunk(ready, '\0');
            DWORD n = 0;
            if (!::ReadFile(pipe_, chunk.data(), ready, &n, nullptr)) {
                ended_ = true;
                return std::nullopt;
            }
            buffer_.append(chunk.data(), n);
        }
    }

    // Whether the server ends the connection within `limit` with nothing (more) written.
    bool ends_silently(std::chrono::milliseconds limit = kCeiling) {
        const auto got = line(limit);
        return !got && ended_ && buffer_.empty();
    }

private:
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    DWORD last_error_ = 0;
    std::string buffer_;
    bool ended_ = false;
};

}  // namespace harness
