// The control channel on Windows: the service's named pipe, opened for overlapped reads and writes, whose server
// must be the service's own process before the client sends a byte.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <varkolin/os_error.hpp>
#include <varkolin/wide_text.hpp>

#include "control_channel.hpp"
#include "service_manager_windows.hpp"

namespace varkolin::desktop {

namespace net = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

// The pipe does not exist (the service is not running, or has not made it yet).
bool pipe_absent(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// The process the pipe's server must be: the one the settings name, or the service's while it has one. The
// service manager is the authority on which process is the service; a pipe of the same name made by any other
// process (another user's, or one left behind) is refused.
Result<std::uint32_t> expected_server(const LanSettings& s) {
    if (s.server_process) return *s.server_process;
    const std::string unknown = "the pipe's server cannot be checked: ";
    auto service = ServiceControl::open(s.service, SERVICE_QUERY_STATUS);
    if (!service) return Error(unknown + service.error().full());
    auto status = service->status();
    if (!status) return Error(unknown + status.error().full());
    if (status->process == 0) return Error(unknown + "the service has no process");
    return status->process;
}

}  // namespace

net::awaitable<Result<std::optional<ControlChannel>>> open_control_channel(const LanSettings& s,
                                                                           WhenAbsent when_absent) {
    auto ex = co_await net::this_coro::executor;
    const auto deadline = Clock::now() + s.open_retry;
    const std::wstring name = widen(s.pipe_path);
    net::steady_timer timer(ex);
    HANDLE pipe = INVALID_HANDLE_VALUE;
    while (true) {
        // Identification only: the server may learn who the client is, never act as the client.
        pipe = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) break;
        const DWORD code = ::GetLastError();
        const bool absent = pipe_absent(code);
        if (absent && when_absent == WhenAbsent::GiveUp) co_return std::optional<ControlChannel>();
        // Absent (still starting) or busy (every instance taken): try again until the deadline.
        const bool again = absent || code == ERROR_PIPE_BUSY;
        const auto now = Clock::now();
        if (!again || now >= deadline) co_return Error(os_error_text(static_cast<int>(code)));
        if (code == ERROR_PIPE_BUSY) {
            // Until an instance is free, at most one poll interval: the wait blocks this thread, so it is kept as
            // short as the timer's below. (A wait of 0 would mean the pipe's default wait.)
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
            const auto wait =
                std::clamp(left, std::chrono::milliseconds(1), std::max(s.poll, std::chrono::milliseconds(1)));
            ::WaitNamedPipeW(name.c_str(), static_cast<DWORD>(wait.count()));
            continue;
        }
        timer.expires_after(s.poll);
        co_await timer.async_wait(net::as_tuple(net::use_awaitable));
    }

    ControlChannel channel(ex);
    boost::system::error_code ec;
    channel.assign(pipe, ec);  // the channel owns the handle from here, or it is closed at once
    if (ec) {
        ::CloseHandle(pipe);
        co_return Error(os_error_text(ec.value()));
    }
    ULONG server = 0;
    if (!::GetNamedPipeServerProcessId(channel.native_handle(), &server))
        co_return Error(os_error_text(static_cast<int>(::GetLastError())));
    auto expected = expected_server(s);
    if (!expected) co_return std::move(expected).error();
    if (server != *expected)
        co_return Error("the pipe is not the service's (server process " + std::to_string(server) + ")");
    co_return std::optional<ControlChannel>(std::move(channel));
}

}  // namespace varkolin::desktop
