/*
 * Reads the command-line options of the `peer` and `probe` diagnostics and runs each one as a
 * coroutine through block_on, on a private io_context served by two threads. peer_command connects
 * an engine whose EchoDevice answers the lobby's pings and UDP datagrams. It then prints the
 * status every two seconds, only when it changes, and disconnects on SIGINT. probe_command
 * connects an engine whose ProbeDevice puts each incoming packet on a channel. It sends numbered
 * pings and one UDP probe through send_outbound, waits on that channel for the matching answers,
 * then disconnects and prints a summary. parse_probe_options relies on parse_connect_options
 * having succeeded first.
 */
#include "diagnostics.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <csignal>
#include <cstdio>
#include <exception>
#include <functional>
#include <limits>
#include <string_view>
#include <thread>

#include "engine.hpp"
#include "packet.hpp"
#include "relay_engine.hpp"
#include "status_text.hpp"
#include "texts.hpp"
#include "varkolin/use_tuple.hpp"

namespace varkolin::lan {

namespace {

// The option's value: the text after its first occurrence; absent when missing or last.
std::optional<std::string> option(const std::vector<std::string>& args, std::string_view name) {
    // Only names are looked for, so a name standing as another option's value still counts: in
    // {"--ticket", "--lobby", "5"}, the search for "--lobby" finds index 1 and yields "5".
    for (std::size_t i = 0; i < args.size(); ++i)
        if (args[i] == name) return i + 1 < args.size() ? std::optional(args[i + 1]) : std::nullopt;
    return std::nullopt;
}

// An unsigned decimal integer: an optional "+", then digits only.
template <class T>
Result<T> parse_unsigned(std::string_view text) {
    // Empty text and a lone "+" both fail, and a "-" fails as a non-digit.
    if (text.empty()) return Error("cannot parse integer from empty string");
    if (text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty()) return Error("invalid digit found in string");
    }
    T value = 0;
    bool overflow = false;
    for (const char c : text) {
        if (c < '0' || c > '9') return Error("invalid digit found in string");
        const T digit = static_cast<T>(c - '0');
        // value * 10 + digit fits exactly when value <= (max - digit) / 10. For uint16_t, "65535"
        // ends with value 6553 against (65535 - 5) / 10 = 6553 and passes, while "65536" compares
        // 6553 with 6552 and overflows.
        if (value > (std::numeric_limits<T>::max() - digit) / 10) overflow = true;
        if (!overflow) value = static_cast<T>(value * 10 + digit);
    }
    // The loop keeps checking digits after an overflow, so "99999x" reports the invalid digit
    // rather than the size.
    if (overflow) return Error("number too large to fit in target type");
    return value;
}

}  // namespace

Result<ConnectOptions> parse_connect_options(const std::vector<std::string>& args) {
    ConnectOptions out;
    if (auto udp = option(args, "--udp")) {
        // The last colon splits host from port, so "::1:9000" gives host "::1" and port 9000. An
        // empty port fails in parse_unsigned, and an empty host is kept.
        const auto colon = udp->rfind(':');
        if (colon == std::string::npos) return Error("--udp is HOST:PORT");
        auto port = parse_unsigned<std::uint16_t>(std::string_view(*udp).substr(colon + 1));
        if (!port) return std::move(port).error();
        out.udp = UdpEndpoint{udp->substr(0, colon), *port};
    }
    auto lobby = option(args, "--lobby");
    if (!lobby) return Error("missing --lobby");
    auto lobby_id = parse_unsigned<std::uint64_t>(*lobby);
    if (!lobby_id) return std::move(lobby_id).error();
    out.lobby = *lobby_id;

    // These three are required and checked in this order; only the first missing one is named.
    // --ws, read below, is optional and is not checked.
    const std::pair<const char*, std::string*> texts[] = {
        {"--address", &out.address}, {"--ticket", &out.ticket}, {"--key", &out.key}};
    for (const auto& [name, field] : texts) {
        auto value = option(args, name);
        if (!value) return Error(std::string("missing ") + name);
        *field = std::move(*value);
    }
    out.ws = option(args, "--ws");
    return out;
}

// args must mirror argv index for index. Each value that follows any occurrence of --ticket or
// --key is overwritten with NULs for its length in argv's memory, while the strings in args stay
// intact. A --ticket in the last place has no value, so nothing is wiped.
void wipe_secret_values(const std::vector<std::string>& args, char** argv) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i - 1] != "--ticket" && args[i - 1] != "--key") continue;
        // Volatile: the stores must happen although nothing in this process reads the memory again.
        volatile char* value = argv[i];
        for (std::size_t j = 0; j < args[i].size(); ++j) value[j] = '\0';
    }
}

Result<ProbeOptions> parse_probe_options(const std::vector<std::string>& args, const ConnectOptions& connect) {
    if (!parse_ipv4(connect.address)) return Error(text::kBadIpv4);
    ProbeOptions out;
    auto to = option(args, "--to");
    if (!to) return Error("missing --to");
    auto addr = parse_ipv4(*to);
    if (!addr) return Error(text::kBadIpv4);
    if ((*addr)[0] != 10 || (*addr)[1] != 77 || (*addr)[2] != 0) return Error("--to must be a 10.77.0.x address");
    out.to = *addr;

    const std::pair<const char*, std::uint16_t*> numbers[] = {
        {"--count", &out.count}, {"--port", &out.port}, {"--src-port", &out.src_port}};
    for (const auto& [name, field] : numbers) {
        auto value = option(args, name);
        if (!value) continue;
        auto n = parse_unsigned<std::uint16_t>(*value);
        if (!n) return std::move(n).error();
        *field = *n;
    }
    return out;
}

namespace {

using boost::system::error_code;
using varkolin::use_tuple;
using namespace asio::experimental::awaitable_operators;

void print(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Flushed after each line so the output shows at once even when stdout is not a terminal.
    std::fflush(stdout);
}

ConnectRequest connect_request(const ConnectOptions& options) {
    ConnectRequest req;
    req.lobby_id = options.lobby;
    req.address = options.address;
    req.ticket = options.ticket;
    req.lobby_key = options.key;
    req.relay.ws = options.ws;
    req.relay.udp = options.udp;
    return req;
}

std::string fixed2(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", value);
    return buf;
}

// Runs the command's coroutine to its end on a run time of two workers; what it left running ends with the run time.
using Command = std::function<asio::awaitable<Result<void>>(asio::any_io_executor blocking)>;

// The completion handler stores the result, turning an escaped exception into an error, and stops
// the context. That makes both run() calls, this thread's and `second`'s, return. Work still
// pending is destroyed with ioc. If the context runs out of work before the handler runs, there is
// no result and the call reports that the command did not finish.
Result<void> block_on(const Command& command) {
    // Declared first, dropped last: the engine, released with the run time's tasks, uses it.
    asio::thread_pool blocking(1);
    asio::io_context ioc(2);
    std::optional<Result<void>> result;
    asio::co_spawn(ioc, command(blocking.get_executor()), [&](std::exception_ptr e, Result<void> r) {
        if (e) r = error_from(std::move(e), "command failed");
        result.emplace(std::move(r));
        ioc.stop();
    });
    std::thread second([&] { ioc.run(); });
    ioc.run();
    second.join();
    return result ? std::move(*result) : Result<void>(Error("command did not finish"));
}

std::string status_line(const LanStatus& s) {
    return std::string(state_name(s.state)) + " rtt=" + optional_number(s.rtt_ms) + " sent=" + std::to_string(s.sent) +
           " received=" + std::to_string(s.received) + " dropped=" + std::to_string(s.dropped);
}

// The diagnostics run with their user's own rights and touch no device of the system: a relay on this machine
// gives them nothing that user lacks, and the tests' relays are there.
constexpr LoopbackRelays kDiagnosticsLoopback = LoopbackRelays::Allowed;

// EchoDevice receives the engine's sink and writes its answers back into it, so pings and UDP sent
// to this address by another peer return to that peer.
asio::awaitable<Result<void>> peer_command(ConnectOptions options, asio::any_io_executor blocking) {
    const auto exec = co_await asio::this_coro::executor;
    asio::signal_set interrupt(exec, SIGINT);
    auto engine = make_engine([](PacketSink sink) { return std::make_shared<EchoDevice>(std::move(sink)); }, exec,
                              blocking, kDiagnosticsLoopback);

    ConnectRequest request = connect_request(options);
    auto connect = engine->connect(std::move(request));
    auto connected = co_await std::move(connect);
    if (!connected) co_return std::move(connected).error();
    print(status_to_json(*connected) + "\n");
    if (connected->state == LanState::Error) co_return Error("not connected");

    std::optional<std::string> last;
    for (;;) {
        // A fresh timer each round races SIGINT. The awaitable || operator cancels whichever wait
        // loses, and index 0 means the interrupt came first.
        asio::steady_timer tick(exec, std::chrono::seconds(2));
        auto either = interrupt.async_wait(use_tuple) || tick.async_wait(use_tuple);
        auto first = co_await std::move(either);
        if (first.index() == 0) {
            auto disconnect = engine->disconnect();
            (void)co_await std::move(disconnect);
            co_return Result<void>();
        }
        const LanStatus status = engine->status();
        std::string line = status_line(status);
        // last starts empty, so the first status line is always printed; after that, only changes
        // are printed.
        if (line != last) {
            print(line + "\n");
            last = std::move(line);
        }
        // An engine that falls into Error while running ends the command with the engine's error
        // text, or an empty text when it has none.
        if (status.state == LanState::Error) co_return Error(status.error.value_or(""));
    }
}

// The next packet that `accept` takes, until the deadline; false when the deadline passed or the channel closed.
template <class Accept>
asio::awaitable<bool> wait_for(ProbeChannel& channel, std::chrono::steady_clock::time_point deadline, Accept accept) {
    const auto exec = co_await asio::this_coro::executor;
    // The timer runs to a fixed deadline, so packets that `accept` rejects do not extend the wait.
    // Each pass races the next receive against the same timer.
    asio::steady_timer timer(exec, deadline);
    for (;;) {
        auto either = channel.async_receive(use_tuple) || timer.async_wait(use_tuple);
        auto first = co_await std::move(either);
        if (first.index() == 1) co_return false;
        auto [ec, packet] = std::get<0>(std::move(first));
        // An error code arrives when the channel is closed or the receive is cancelled; both count
        // as no answer.
        if (ec) co_return false;
        if (accept(packet)) co_return true;
    }
}

asio::awaitable<Result<void>> probe_command(ConnectOptions options, ProbeOptions probe,
                                            asio::any_io_executor blocking) {
    using Clock = std::chrono::steady_clock;
    const auto exec = co_await asio::this_coro::executor;
    auto channel = std::make_shared<ProbeChannel>(exec, kProbeBacklog);
    // The device factory ignores the engine's sink: ProbeDevice never answers and only hands what
    // it receives to the channel.
    auto engine = make_engine([&](PacketSink) { return std::make_shared<ProbeDevice>(channel); }, exec, blocking,
                              kDiagnosticsLoopback);

    ConnectRequest request = connect_request(options);
    auto connect = engine->connect(std::move(request));
    auto connected = co_await std::move(connect);
    if (!connected) co_return std::move(connected).error();
    print(status_to_json(*connected) + "\n");
    // Unlike peer_command, the probe requires exactly Connected, not merely a state other than
    // Error.
    if (connected->state != LanState::Connected)
        co_return Error("not connected: " + std::string(state_name(connected->state)) + " " +
                        optional_text(connected->error));

    const Ipv4Address own = *parse_ipv4(options.address);
    const Ipv4Address& to = probe.to;
    const std::string target = ipv4_text(to);
    std::vector<double> times;
    // Sequence numbers run from 0 to count - 1. Each ping waits up to one second from its own
    // send, and a late reply to an earlier number is skipped because its seq does not match. The
    // 200 ms pause follows every ping, the last one included.
    for (std::uint16_t seq = 0; seq < probe.count; ++seq) {
        const auto start = Clock::now();
        engine->send_outbound(build_icmp_echo(own, to, seq));
        auto reply = wait_for(*channel, start + std::chrono::seconds(1),
                              [seq](const std::vector<std::uint8_t>& p) { return is_echo_reply(p, seq); });
        const bool answered = co_await std::move(reply);
        if (answered) {
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            times.push_back(ms);
            print("reply from " + target + " seq=" + std::to_string(seq) + " time=" + fixed2(ms) + "ms\n");
        } else {
            print("seq=" + std::to_string(seq) + " timed out\n");
        }
        asio::steady_timer pause(exec, std::chrono::milliseconds(200));
        auto paused = pause.async_wait(use_tuple);
        co_await std::move(paused);
    }

    // A single UDP probe gets a two-second window. Its answer must come from the target with the
    // ports swapped.
    engine->send_outbound(build_udp_probe(own, to, probe.src_port, probe.port));
    auto echo = wait_for(*channel, Clock::now() + std::chrono::seconds(2), [&](const std::vector<std::uint8_t>& p) {
        return is_udp_probe_echo(p, to, probe.port, probe.src_port);
    });
    const bool echoed = co_await std::move(echo);

    // The status is read before disconnecting, so the summary's transport, RTT and drop count
    // describe the live connection.
    const LanStatus status = engine->status();
    auto disconnect = engine->disconnect();
    (void)co_await std::move(disconnect);
    channel->close();

    double sum = 0;
    for (const double t : times) sum += t;
    // With no replies the average is 0; for example, replies of 10.0 and 14.0 ms give "12.00".
    const double avg = times.empty() ? 0.0 : sum / static_cast<double>(times.size());
    print("\n" + std::to_string(times.size()) + "/" + std::to_string(probe.count) + " ping replies, avg " +
          fixed2(avg) + "ms \u00B7 UDP :" + std::to_string(probe.port) + " echo: " + (echoed ? "ok" : "FAILED") +
          " \u00B7 transport " + optional_transport_name(status.transport) + " \u00B7 relay rtt " +
          optional_number(status.rtt_ms) + "ms \u00B7 dropped " + std::to_string(status.dropped) + "\n");
    // Losing some pings still passes; the probe fails only when no ping was answered or the UDP
    // echo is missing.
    if (times.empty() || !echoed) co_return Error("probe failed");
    co_return Result<void>();
}

}  // namespace

Result<void> run_peer(const ConnectOptions& options) {
    return block_on([&](asio::any_io_executor blocking) { return peer_command(options, std::move(blocking)); });
}

Result<void> run_probe(const ConnectOptions& options, const ProbeOptions& probe_options) {
    return block_on(
        [&](asio::any_io_executor blocking) { return probe_command(options, probe_options, std::move(blocking)); });
}

}  // namespace varkolin::lan
