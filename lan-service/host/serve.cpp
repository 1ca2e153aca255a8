#include "serve.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <csignal>
#include <exception>
#include <thread>
#include <vector>

#include "path_thread.hpp"
#include "varkolin/use_tuple.hpp"

namespace varkolin::lan {

using boost::system::error_code;
namespace {
using varkolin::use_tuple;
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

asio::awaitable<void> watch_socket(std::shared_ptr<ControlServer> server, std::shared_ptr<LanEngine> engine,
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
    auto server = std::make_shared<ControlServer>(exec, clients, options.socket_path, options.control);
    auto ticker = std::make_shared<asio::steady_timer>(exec);
    auto socket_error = std::make_shared<Error>();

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

Result<void> run_serve_loop(std::size_t workers, const EngineFactory& make_engine, const ServeOptions& options,
                            int stop_signal, const std::function<Result<void>(const StopSignal&)>& ready) {
    // The lobby connections' packet path on a thread of its own; the workers serve the control socket. Declared
    // first, it ends last: jobs of the run time and of the pool may still end into the engine's tasks there.
    PathThread path;
    // The run time outlives the pool: a job the pool still holds at the end ends into a handler of the run time,
    // so the pool stops, finishes its running jobs and frees the rest while the run time exists.
    asio::io_context ioc(static_cast<int>(workers));
    asio::thread_pool blocking(2);
    auto engine = make_engine(path.executor(), blocking.get_executor());

    StopSignal stop(ioc.get_executor());
    asio::signal_set signals(ioc);
    if (stop_signal != 0) {
        signals.add(stop_signal);
        signals.async_wait([stop](const error_code&, int) { stop.fire(); });
    }

    if (auto r = ready(stop); !r) return r;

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

Result<void> run_console(const EngineFactory& make_engine, const ServeOptions& options) {
    const std::size_t workers = std::max(1u, std::thread::hardware_concurrency());
    return run_serve_loop(workers, make_engine, options, SIGINT, [](const StopSignal&) { return Result<void>(); });
}

}  // namespace varkolin::lan
