#include "service.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sstream>
#include <thread>
#include <vector>

namespace varkolin::lan {

using boost::system::error_code;
namespace {
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
}

// ---------------------------------------------------------------- stop signal

StopSignal::StopSignal(const asio::any_io_executor& exec) : channel_(std::make_shared<Channel>(exec, 1)) {}

void StopSignal::fire() const { channel_->try_send(error_code{}); }

asio::awaitable<void> StopSignal::wait() const {
    auto channel = channel_;
    co_await channel->async_receive(use_tuple);
}

void StopSignal::cancel() const { channel_->cancel(); }

// ---------------------------------------------------------------- serve loop

namespace {

// What the serve loop waits for: all three sources queue here, so none is lost when two come together. The
// payload stays trivial (a socket failure's error travels beside it).
enum class LoopEvent { Stop, SocketFailed, IdleCheck };
using LoopChannel = asio::experimental::concurrent_channel<void(error_code, LoopEvent)>;

asio::awaitable<void> watch_socket(std::shared_ptr<PipeServer> server, std::shared_ptr<LanEngine> engine,
                                   std::shared_ptr<LoopChannel> events, std::shared_ptr<Error> socket_error) {
    *socket_error = co_await server->serve(std::move(engine));
    co_await events->async_send(error_code{}, LoopEvent::SocketFailed, use_tuple);
}

asio::awaitable<void> watch_stop(StopSignal stop, std::shared_ptr<LoopChannel> events) {
    co_await stop.wait();
    co_await events->async_send(error_code{}, LoopEvent::Stop, use_tuple);
}

// An idle check every `check`, counted from when the loop took the previous one.
asio::awaitable<void> tick(std::shared_ptr<asio::steady_timer> timer, std::shared_ptr<LoopChannel> events,
                          std::chrono::milliseconds check) {
    for (;;) {
        timer->expires_after(check);
        if (auto [ec] = co_await timer->async_wait(use_tuple); ec) co_return;
        if (auto [ec] = co_await events->async_send(error_code{}, LoopEvent::IdleCheck, use_tuple); ec) co_return;
    }
}

bool idle(const LanEngine& engine, const IdleTiming& timing) {
    const auto secs =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    if (secs < 0) return false;  // a clock before 1970 cannot tell
    const auto now = static_cast<std::uint64_t>(secs);
    const std::uint64_t last = last_activity.load();
    const std::uint64_t elapsed = now > last ? now - last : 0;
    return elapsed >= timing.limit_seconds && !engine.has_session();
}

}  // namespace

asio::awaitable<Result<void>> serve_loop(std::shared_ptr<LanEngine> engine, StopSignal stop, ServeOptions options,
                                         asio::any_io_executor clients) {
    const auto exec = co_await asio::this_coro::executor;
    last_activity.store(unix_seconds_now());

    auto events = std::make_shared<LoopChannel>(exec, 4);
    auto server = std::make_shared<PipeServer>(exec, clients, options.socket_path);
    auto ticker = std::make_shared<asio::steady_timer>(exec);
    auto socket_error = std::make_shared<Error>();

    // Named coroutines rather than lambdas: GCC 12 destroys the captures of a lambda temporary spawned from
    // inside a coroutine twice.
    asio::co_spawn(exec, watch_socket(server, engine, events, socket_error), asio::detached);
    asio::co_spawn(exec, watch_stop(stop, events), asio::detached);
    asio::co_spawn(exec, tick(ticker, events, options.idle.check), asio::detached);

    Result<void> result;
    for (;;) {
        auto [ec, ev] = co_await events->async_receive(use_tuple);
        if (ec) break;
        if (ev == LoopEvent::Stop) break;
        if (ev == LoopEvent::SocketFailed) {
            result = *socket_error;
            break;
        }
        if (idle(*engine, options.idle)) {
            log_line("idle, stopping");
            break;
        }
    }

    ticker->cancel();
    stop.cancel();
    server->close();
    events->close();
    (void)co_await engine->disconnect();
    co_return result;
}

// ---------------------------------------------------------------- run time

namespace {

// Runs the serve loop on `workers` threads to its end.
Result<void> run_serve_loop(std::size_t workers, const EngineFactory& make_engine, const ServeOptions& options,
                            int stop_signal, const std::function<Result<void>()>& ready) {
    // Declared first, dropped last: the engine, released with the run time's tasks, uses it.
    asio::thread_pool blocking(2);
    asio::io_context ioc(static_cast<int>(workers));
    auto engine = make_engine(blocking.get_executor());

    StopSignal stop(ioc.get_executor());
    asio::signal_set signals(ioc, stop_signal);
    signals.async_wait([stop](const error_code&, int) { stop.fire(); });

    if (auto r = ready(); !r) return r;

    std::optional<Result<void>> result;
    asio::co_spawn(asio::make_strand(ioc), serve_loop(engine, stop, options, ioc.get_executor()),
                   [&](std::exception_ptr e, Result<void> r) {
                       if (e) r = error_from(std::move(e), "serve loop failed");
                       result.emplace(std::move(r));
                       ioc.stop();
                   });
    engine.reset();

    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < workers; ++i) threads.emplace_back([&] { ioc.run(); });
    ioc.run();
    for (auto& t : threads) t.join();
    return result ? std::move(*result) : Result<void>(Error("serve loop did not finish"));
}

}  // namespace

Result<void> run_console(const EngineFactory& make_engine, const ServeOptions& options) {
    const std::size_t workers = std::max(1u, std::thread::hardware_concurrency());
    return run_serve_loop(workers, make_engine, options, SIGINT, [] { return Result<void>(); });
}

// ---------------------------------------------------------------- service under systemd

namespace {

// The service manager's notification socket (sd_notify protocol): a datagram socket named by NOTIFY_SOCKET,
// a path or, after "@", an abstract name.
class Notifier {
public:
    static Result<Notifier> from_environment() {
        const char* env = std::getenv("NOTIFY_SOCKET");
        if (!env || !*env) return Error("not started by the service manager (NOTIFY_SOCKET is not set)");
        std::string address = env;
        if (address.size() >= sizeof(sockaddr_un::sun_path) || (address[0] != '/' && address[0] != '@'))
            return Error("NOTIFY_SOCKET is not a socket address: " + address);
        if (address[0] == '@') address[0] = '\0';
        // Programs the service runs are no services of their own.
        ::unsetenv("NOTIFY_SOCKET");
        return Notifier(std::move(address));
    }

    Result<void> send(std::string_view message) const {
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return Error(os_error_text(errno));
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::memcpy(sa.sun_path, address_.data(), address_.size());
        const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address_.size());
        const ssize_t n = ::sendto(fd, message.data(), message.size(), MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr*>(&sa), len);
        const int err = errno;
        ::close(fd);
        if (n < 0) return Error(os_error_text(err));
        return {};
    }

private:
    explicit Notifier(std::string address) : address_(std::move(address)) {}
    std::string address_;
};

}  // namespace

Result<void> run_service(const EngineFactory& make_engine, const ServeOptions& options) {
    auto notifier = Notifier::from_environment();
    if (!notifier) return std::move(notifier).error().context("IO error in winapi call");

    open_log_at(options.log_path);
    log_line(std::string("service ") + kLanVersion + " starting");

    // Readiness is told once SIGTERM is caught, so a stop right after it is not lost.
    bool served = false;
    Result<void> result = run_serve_loop(2, make_engine, options, SIGTERM, [&]() -> Result<void> {
        if (auto r = notifier->send("READY=1"); !r) return std::move(r).error().context("IO error in winapi call");
        served = true;
        return {};
    });
    if (served) {
        log_line("service stopped");
        if (auto r = notifier->send("STOPPING=1"); !r) result = std::move(r).error().context("IO error in winapi call");
    }
    if (!result) log_line("service failed: " + result.error().full());
    return {};
}

}  // namespace varkolin::lan

// ---------------------------------------------------------------- installation

namespace varkolin::lan {

namespace fs = std::filesystem;

InstallLayout InstallLayout::under(const fs::path& root) {
    InstallLayout layout;
    layout.folder = root / layout.folder.relative_path();
    layout.unit_file = root / layout.unit_file.relative_path();
    layout.rule_file = root / layout.rule_file.relative_path();
    layout.log_path = (root / fs::path(layout.log_path).relative_path()).string();
    return layout;
}

std::string unit_text(const fs::path& exe) {
    // No [Install] section: the service starts on demand only, never at boot. No restart: a service that stopped
    // itself when idle, or failed, stays stopped until a client starts it.
    return std::string("# ") + kServiceDescription +
           "\n"
           "[Unit]\n"
           "Description=" + kServiceDisplayName + "\n"
           "\n"
           "[Service]\n"
           "Type=notify\n"
           "ExecStart=" + exe.string() + " service\n"
           "Restart=no\n";
}

std::string polkit_rule_text() {
    return std::string(
        "// Local active users may start the Varkolin LAN service; stopping or changing it stays with root.\n"
        "polkit.addRule(function(action, subject) {\n"
        "    if (action.id == \"org.freedesktop.systemd1.manage-units\" &&\n"
        "        action.lookup(\"unit\") == \"") + kUnitName + "\" &&\n"
        "        action.lookup(\"verb\") == \"start\" &&\n"
        "        subject.local && subject.active) {\n"
        "        return polkit.Result.YES;\n"
        "    }\n"
        "});\n";
}

namespace {

constexpr int kStopPolls = 40;
constexpr std::chrono::milliseconds kStopPoll{250};
constexpr int kCopyAttempts = 20;
constexpr std::chrono::milliseconds kCopyPause{250};

Error os_error(int err) { return Error(os_error_text(err)); }

// What systemd knows of the unit.
struct UnitState {
    std::string load;    // "loaded", "not-found", "masked", …
    std::string active;  // "active", "inactive", "failed", "activating", "deactivating", …
    bool exists() const { return load != "not-found"; }
    bool stopped() const { return active == "inactive" || active == "failed"; }
};

Result<UnitState> query_unit(const InstallLayout& layout) {
    auto out = run_command(layout.systemctl, {"show", "--property=LoadState", "--property=ActiveState", kUnitName});
    if (!out) return std::move(out).error().context("IO error in winapi call");
    UnitState state;
    std::istringstream lines(*out);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("LoadState=")) state.load = line.substr(10);
        if (line.starts_with("ActiveState=")) state.active = line.substr(12);
    }
    if (state.load.empty() || state.active.empty())
        return Error("systemctl show gave no unit state").context("IO error in winapi call");
    return state;
}

// Only one who may write units may install or remove the service; systemd must answer. Nothing is changed yet.
Result<UnitState> reach_service_manager(const InstallLayout& layout) {
    if (::faccessat(AT_FDCWD, layout.unit_file.parent_path().c_str(), W_OK, AT_EACCESS) != 0)
        return os_error(errno).context("IO error in winapi call");
    return query_unit(layout);
}

Result<void> reload_systemd(const InstallLayout& layout) {
    if (auto r = run_command(layout.systemctl, {"daemon-reload"}); !r)
        return std::move(r).error().context("IO error in winapi call");
    return {};
}

// Asks the service to stop and waits about 10 s for it.
Result<void> stop_service_and_wait(const InstallLayout& layout) {
    auto state = query_unit(layout);
    if (!state) return std::move(state).error();
    if (state->stopped()) return {};
    // --no-block: the wait below is ours. A refused stop shows as a service that does not stop.
    (void)run_command(layout.systemctl, {"stop", "--no-block", kUnitName});
    for (int i = 0; i < kStopPolls; ++i) {
        state = query_unit(layout);
        if (!state) return std::move(state).error();
        if (state->stopped()) return {};
        std::this_thread::sleep_for(kStopPoll);
    }
    return Error("the Varkolin LAN service did not stop");
}

// Writes a new file beside `dest` through `fill`, makes it durable, then renames it over `dest`: readers and a
// starting service see the old file or the new one, never a part.
Result<void> replace_file(const fs::path& dest, mode_t mode, const std::function<Result<void>(int)>& fill) {
    std::string temp = (dest.parent_path() / ("." + dest.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return os_error(errno);
    const auto fail = [&](Error e) {
        ::close(fd);
        ::unlink(temp.c_str());
        return e;
    };
    if (auto r = fill(fd); !r) return fail(std::move(r).error());
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) return fail(os_error(errno));
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return os_error(err);
    }
    if (::rename(temp.c_str(), dest.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return os_error(err);
    }
    // The rename itself made durable; a folder that cannot be synced still holds the new file.
    if (const int dir = ::open(dest.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return {};
}

Result<void> write_all_to(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return os_error(errno);
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<void> copy_into(const fs::path& source, int out) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return os_error(errno);
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(in);
            return os_error(err);
        }
        if (n == 0) break;
        if (auto r = write_all_to(out, std::string_view(buf, static_cast<std::size_t>(n))); !r) {
            ::close(in);
            return r;
        }
    }
    ::close(in);
    return {};
}

// A file kept busy (or a folder in the way) gets about 5 s to come free.
Result<void> copy_with_retries(const fs::path& source, const fs::path& dest) {
    Error last;
    for (int attempt = 1; attempt <= kCopyAttempts; ++attempt) {
        auto r = replace_file(dest, 0755, [&](int fd) { return copy_into(source, fd); });
        if (r) return {};
        last = std::move(r).error();
        if (attempt < kCopyAttempts) std::this_thread::sleep_for(kCopyPause);
    }
    return std::move(last).context("copying " + source.string() + " to " + dest.string());
}

Result<void> write_text_file(const fs::path& dest, std::string_view text) {
    if (auto r = replace_file(dest, 0644, [&](int fd) { return write_all_to(fd, text); }); !r)
        return std::move(r).error().context("writing " + dest.string());
    return {};
}

// The same file, whatever the path says (links, "..", another spelling): device and inode.
bool same_file(const fs::path& a, const fs::path& b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Removes a file that may be absent already.
Result<void> remove_file(const fs::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return os_error(errno).context("removing " + path.string());
    return {};
}

}  // namespace

Result<void> install_service(const InstallLayout& layout) {
    // Folders made here (the installation folder, a missing parent or rules folder) must never come out writable
    // for others, whatever umask the caller handed down through pkexec or sudo.
    ::umask(022);
    log_line(std::string("installing ") + kLanVersion + " into " + layout.folder.string());

    auto state = reach_service_manager(layout);
    if (!state) return std::move(state).error();
    if (state->exists())
        if (auto r = stop_service_and_wait(layout); !r) return r;

    // The folder only root may change: a copy run as root is started from it.
    std::error_code ec;
    fs::create_directories(layout.folder.parent_path(), ec);
    if (ec) return os_error(ec.value());
    if (::mkdir(layout.folder.c_str(), 0755) != 0 && errno != EEXIST) return os_error(errno);

    std::error_code exe_ec;
    const fs::path running = fs::read_symlink("/proc/self/exe", exe_ec);
    if (exe_ec) return os_error(exe_ec.value());
    const fs::path installed = layout.executable();
    if (!same_file(running, installed))
        if (auto r = copy_with_retries(running, installed); !r) return r;

    if (auto r = write_text_file(layout.unit_file, unit_text(installed)); !r) return r;
    if (auto r = reload_systemd(layout); !r) return r;

    fs::create_directories(layout.rule_file.parent_path(), ec);
    if (auto r = write_text_file(layout.rule_file, polkit_rule_text()); !r) return r;

    log_line("installed");
    return {};
}

Result<void> uninstall_service(const InstallLayout& layout) {
    auto state = reach_service_manager(layout);
    if (!state) return std::move(state).error();
    if (state->exists()) {
        if (auto r = stop_service_and_wait(layout); !r) return r;
        if (auto r = remove_file(layout.unit_file); !r) return r;
        if (auto r = reload_systemd(layout); !r) return r;
    }
    if (auto r = remove_file(layout.rule_file); !r) return r;

    // Run from the installed copy, the folder stays (its program is still running).
    if (!same_file(layout.folder, layout.exe_dir)) {
        std::error_code ec;
        fs::remove_all(layout.folder, ec);
    }
    log_line("uninstalled");
    return {};
}

}  // namespace varkolin::lan
