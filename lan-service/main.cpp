// varkolin-lan: the LAN service program. Picks the command, prepares what it needs, reports a failure and sets
// the exit code: 0 success, 1 a failed command, 2 no command or an unknown one.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.hpp"
#include "engine.hpp"
#include "log.hpp"
#include "program.hpp"
#include "relay_engine.hpp"
#include "serve.hpp"
#include "service.hpp"
#include "tun.hpp"

#ifdef VARKOLIN_TEST_HOOKS
#include <cstdlib>
#endif

using namespace varkolin;
using namespace varkolin::lan;

namespace {

int usage() {
    std::fputs(
        "usage: varkolin-lan install | uninstall | service | run | version | peer \xE2\x80\xA6 | probe \xE2\x80\xA6\n",
        stderr);
    return 2;
}

// Relays on this machine for the service: in the test build, and in a build whose web service is on this
// machine; a production build takes only the service's own hosts, whichever local user asks.
#ifdef VARKOLIN_TEST_HOOKS
constexpr bool kTestBuild = true;
#else
constexpr bool kTestBuild = false;
#endif
LoopbackRelays service_loopback_relays() {
    return kTestBuild || service_host_is_loopback() ? LoopbackRelays::Allowed : LoopbackRelays::Refused;
}

// The engine of `run` and `service`, on the TUN device (on Windows the Wintun adapter, its library beside the
// program): each burst the device reads goes to the relay at once.
std::shared_ptr<LanEngine> make_tun_engine(asio::any_io_executor tasks, asio::any_io_executor blocking) {
    const TunOptions options = device_options();
    auto device = [options](PacketSink sink) {
        return make_tun_device(
            BurstHandler{[sink](std::span<const std::uint8_t> packet) { sink.hold(packet); }, [sink] { sink.flush(); }},
            options);
    };
    return make_engine(device, std::move(tasks), std::move(blocking), service_loopback_relays());
}

ServeOptions serve_options() {
    ServeOptions options;
    options.socket_path = socket_path();
#ifdef VARKOLIN_TEST_HOOKS
    // Test builds only: shortened idle timings ("CHECK_MS:LIMIT_S") and a log file of the test's own.
    if (const char* idle = std::getenv("VARKOLIN_LAN_TEST_IDLE")) {
        unsigned long check_ms = 0, limit_s = 0;
        if (std::sscanf(idle, "%lu:%lu", &check_ms, &limit_s) == 2) {
            options.idle.check = std::chrono::milliseconds(check_ms);
            options.idle.limit_seconds = limit_s;
        }
    }
    if (const char* log = std::getenv("VARKOLIN_LAN_TEST_LOG")) options.log_path = log;
    // A shortened wait for a request line, in milliseconds.
    if (const char* line = std::getenv("VARKOLIN_LAN_TEST_LINE_MS"))
        options.control.line_timeout = std::chrono::milliseconds(std::strtoul(line, nullptr, 10));
#endif
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    prepare_process();

    const std::vector<std::string> args = program_arguments(argc, argv);
    if (args.size() < 2) return usage();
    const std::string_view command = args[1];
    const std::vector<std::string> options(args.begin() + 2, args.end());

    if (command == "peer" || command == "probe") hide_secret_arguments(options, argv + 2);

    if (command == "version" || command == "--version") {
        std::fputs(kLanVersion, stdout);
        std::fputs("\n", stdout);
        return 0;
    }

    Result<void> result;
    if (command == "install" || command == "uninstall") {
        result = install_command(command == "install");
    } else if (command == "service") {
        result = run_service(make_tun_engine, serve_options());
    } else if (command == "run") {
        result = run_console(make_tun_engine, serve_options());
    } else if (command == "peer") {
        auto connect = parse_connect_options(options);
        result = connect ? run_peer(*connect) : Result<void>(std::move(connect).error());
    } else if (command == "probe") {
        auto connect = parse_connect_options(options);
        if (!connect) {
            result = std::move(connect).error();
        } else {
            auto probe = parse_probe_options(options, *connect);
            result = probe ? run_probe(*connect, *probe) : Result<void>(std::move(probe).error());
        }
    } else {
        return usage();
    }

    if (!result) {
        log_line("error: " + result.error().full());
        return 1;
    }
    return 0;
}
