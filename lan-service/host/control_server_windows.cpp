// The control endpoint on Windows: the named pipe, its instances created with the service's security descriptor
// (pipe_security_windows.hpp) and served through the run time's I/O completion port; a client is known by its
// process's account.
#include <windows.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/windows/overlapped_ptr.hpp>
#include <boost/asio/windows/stream_handle.hpp>

#include <cstdint>
#include <memory>
#include <optional>

#include "control_connection.hpp"
#include "pipe_security_windows.hpp"
#include "varkolin/os_error.hpp"
#include "varkolin/use_tuple.hpp"
#include "varkolin/wide_text.hpp"

namespace varkolin::lan {

// Handles have no per-process limit to stay under.
std::uint64_t raise_descriptor_limit() { return UINT64_MAX; }

namespace {

using boost::system::error_code;
using Pipe = asio::windows::stream_handle;
using varkolin::use_tuple;

constexpr DWORD kPipeBufferBytes = 65536;

Error error_of(const error_code& ec) {
    return Error(ec.category() == boost::system::system_category() ? os_error_text(ec.value()) : ec.message());
}

// One pipe instance with the service's parameters, registered with the run time on `exec`. The first instance of a
// server claims the name: when another process serves it already, the creation fails (access denied).
Result<Pipe> create_pipe_instance(const asio::any_io_executor& exec, const std::wstring& name,
                                  SECURITY_ATTRIBUTES& security, bool first) {
    const DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    const DWORD pipe_mode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
    const HANDLE h = ::CreateNamedPipeW(name.c_str(), open_mode, pipe_mode, PIPE_UNLIMITED_INSTANCES, kPipeBufferBytes,
                                        kPipeBufferBytes, 0, &security);
    if (h == INVALID_HANDLE_VALUE) return os_error(static_cast<int>(::GetLastError()));
    Pipe pipe(exec);
    error_code ec;
    pipe.assign(h, ec);
    if (ec) {
        ::CloseHandle(h);
        return error_of(ec);
    }
    return pipe;
}

// Waits for a client on `pipe`; a client that connected between the creation and the wait counts as connected,
// also when it has closed its end again.
template <class Token>
auto async_wait_client(Pipe& pipe, Token&& token) {
    return asio::async_initiate<Token, void(error_code, std::size_t)>(
        [](auto handler, Pipe* instance) {
            asio::windows::overlapped_ptr op(instance->get_executor(), std::move(handler));
            // On an overlapped instance the call never succeeds at once: it is pending, or it tells why not.
            ::ConnectNamedPipe(instance->native_handle(), op.get());
            const DWORD err = ::GetLastError();
            if (err == ERROR_IO_PENDING) {
                op.release();
            } else if (err == ERROR_PIPE_CONNECTED || err == ERROR_NO_DATA) {
                // ERROR_NO_DATA: a client came and went before the wait. Its connection is served like any other
                // (its handler finds the end of input at once): it must not end the server.
                op.complete(error_code(), 0);
            } else {
                op.complete(error_code(static_cast<int>(err), asio::error::get_system_category()), 0);
            }
        },
        token, &pipe);
}

// The account of the process at the other end of a connected instance, as its security identifier's text; nullopt
// when the system cannot tell. The client holds the pipe open while this runs, so its process id names it.
std::optional<std::string> client_account(HANDLE pipe) {
    ULONG pid = 0;
    if (!::GetNamedPipeClientProcessId(pipe, &pid)) return std::nullopt;
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return std::nullopt;
    HANDLE token = nullptr;
    const BOOL opened = ::OpenProcessToken(process, TOKEN_QUERY, &token);
    ::CloseHandle(process);
    if (!opened) return std::nullopt;
    auto account = token_account(token);
    ::CloseHandle(token);
    if (!account) return std::nullopt;
    return narrow(*account);
}

AccountIds& accounts() {
    static AccountIds ids;
    return ids;
}

}  // namespace

struct ControlServer::Listener {
    std::optional<Pipe> waiting;  // the instance that waits for the next client
    bool closed = false;
};

ControlServer::ControlServer(asio::any_io_executor, asio::any_io_executor clients, std::string path,
                             ControlLimits limits)
    : listener_(std::make_unique<Listener>()),
      clients_(std::move(clients)),
      path_(std::move(path)),
      limits_(limits),
      count_(connection_count(limits)) {}

ControlServer::~ControlServer() { close(); }

asio::awaitable<Error> ControlServer::serve(std::shared_ptr<LanEngine> engine) {
    auto self = shared_from_this();
    auto& listener = *listener_;
    if (listener.closed) co_return Error("control pipe closed");
    auto descriptor = pipe_security();
    if (!descriptor) co_return std::move(descriptor).error();
    SECURITY_ATTRIBUTES security = descriptor->attributes();
    const std::wstring name = widen(path_);

    // Each connection is served on a strand of its own, made with its instance.
    auto first = create_pipe_instance(asio::make_strand(clients_), name, security, true);
    if (!first) co_return std::move(first).error();
    listener.waiting.emplace(std::move(*first));
    for (;;) {
        auto wait = async_wait_client(*listener.waiting, use_tuple);
        auto [ec, ignored] = co_await std::move(wait);
        if (listener.closed) co_return Error("control pipe closed");
        if (ec) co_return error_of(ec);
        Pipe connected = std::move(*listener.waiting);
        // One instance always waits while the server runs; without it the connected client is dropped.
        auto next = create_pipe_instance(asio::make_strand(clients_), name, security, false);
        if (!next) co_return std::move(next).error();
        listener.waiting.emplace(std::move(*next));

        // Over a cap, or from a caller whose account cannot be told, the connection is closed at once.
        const auto account = client_account(connected.native_handle());
        const auto user = account ? accounts().id_of(*account) : std::nullopt;
        if (!user || !count_->admit(*user, engine->session_owner())) continue;
        auto exec = connected.get_executor();
        asio::co_spawn(exec, serve_admitted(std::move(connected), engine, count_, *user, limits_.line_timeout),
                       asio::detached);
    }
}

void ControlServer::close() {
    auto& listener = *listener_;
    listener.closed = true;
    if (listener.waiting) {
        error_code ec;
        listener.waiting->close(ec);
    }
}

}  // namespace varkolin::lan
