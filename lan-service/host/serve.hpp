// The serve loop that owns the engine while `run` or `service` runs, and the run time around it.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "control_server.hpp"
#include "engine.hpp"
#include "log.hpp"
#include "varkolin/result.hpp"

namespace varkolin::lan {

struct IdleTiming {
    std::chrono::milliseconds check{30000};  // between two idle checks
    std::uint64_t limit_seconds = 601;       // without a request line and without a lobby connection
};

struct ServeOptions {
    std::string socket_path = kSocketPath;
    IdleTiming idle{};
    ControlLimits control{};
    std::string log_path = varkolin::lan::log_path();  // the service's log file
};

// A one-shot request to end the serve loop; fire() may be called from any thread, any number of times.
class StopSignal {
public:
    explicit StopSignal(const asio::any_io_executor& exec);
    void fire() const;
    // Ends when fired or cancelled.
    asio::awaitable<void> wait() const;
    void cancel() const;

private:
    using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
    std::shared_ptr<Channel> channel_;
};

// Serves the control socket for the engine until the stop signal, idleness or the socket's failure; then
// disconnects the engine. Must run on a strand; `clients` runs the connections.
asio::awaitable<Result<void>> serve_loop(std::shared_ptr<LanEngine> engine, StopSignal stop, ServeOptions options,
                                         asio::any_io_executor clients);

// Makes the process's engine: `tasks` runs its session tasks, `blocking` its device start.
using EngineFactory =
    std::function<std::shared_ptr<LanEngine>(asio::any_io_executor tasks, asio::any_io_executor blocking)>;

// `run`: the serve loop in this console until Ctrl+C, idleness or a socket failure; one worker per CPU.
Result<void> run_console(const EngineFactory& make_engine, const ServeOptions& options);

// Runs the serve loop on `workers` threads until it ends: `stop_signal` (SIGINT, SIGTERM; 0 for none) stops it,
// and `ready` runs once the signal is caught and before serving starts, with the loop's stop signal for stops that
// come another way (the Windows service manager's controls); its failure ends the run at once.
Result<void> run_serve_loop(std::size_t workers, const EngineFactory& make_engine, const ServeOptions& options,
                            int stop_signal, const std::function<Result<void>(const StopSignal&)>& ready);

}  // namespace varkolin::lan
