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
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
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
                       if (e) {
                           try {
                               std::rethrow_exception(e);
                           } catch (const std::exception& ex) {
                               r = Error(ex.what());
                           } catch (...) {
                               r = Error("serve loop failed");
                           }
                       }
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
