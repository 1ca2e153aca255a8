// varkolin-lan: the LAN service program. Picks the command, prepares what it needs, reports a failure and sets
// the exit code: 0 success, 1 a failed command, 2 no command or an unknown one.
#ifdef _WIN32
#include <windows.h>
//
#include <shellapi.h>
//
#include <fcntl.h>
#include <io.h>

#include "varkolin/wide_text.hpp"
#else
#include <sys/stat.h>
#endif

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.hpp"
#include "engine.hpp"
#include "install.hpp"
#include "log.hpp"
#include "relay_engine.hpp"
#include "serve.hpp"
#include "service.hpp"
#include "tun.hpp"
#include "varkolin/executable_path.hpp"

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
    TunOptions options;
#ifdef _WIN32
    if (auto exe = executable_path(); exe && exe->has_parent_path())
        options.library = exe->parent_path() / kWintunLibrary;
    else
        options.library = kWintunLibrary;
#endif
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

InstallLayout install_layout() {
    InstallLayout layout;
#ifdef VARKOLIN_TEST_HOOKS
    // Test builds only: everything under a root of the test's own, and a systemctl of its own.
    if (const char* root = std::getenv("VARKOLIN_LAN_TEST_ROOT"); root && *root) layout = InstallLayout::under(root);
#ifndef _WIN32
    if (const char* systemctl = std::getenv("VARKOLIN_LAN_TEST_SYSTEMCTL"); systemctl && *systemctl)
        layout.systemctl = systemctl;
#endif
#endif
    if (auto exe = executable_path(); exe && exe->has_parent_path()) layout.exe_dir = exe->parent_path();
    return layout;
}

#ifdef _WIN32
// The command line as Windows splits it, in UTF-8.
std::vector<std::string> arguments(int, char**) {
    std::vector<std::string> out;
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return out;
    for (int i = 0; i < count; ++i) out.push_back(narrow(wide[i]));
    ::LocalFree(wide);
    return out;
}
#else
std::vector<std::string> arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Lines end in a line feed alone, as on every system: no carriage return is added on the way out.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
#else
    // A client that goes away mid-reply must not end the service.
    std::signal(SIGPIPE, SIG_IGN);
#endif

    const std::vector<std::string> args = arguments(argc, argv);
    if (args.size() < 2) return usage();
    const std::string_view command = args[1];
    const std::vector<std::string> options(args.begin() + 2, args.end());

#ifndef _WIN32
    // The lobby's ticket and key must not stay readable by every local user in the process list.
    if (command == "peer" || command == "probe") wipe_secret_values(options, argv + 2);
#endif

    if (command == "version" || command == "--version") {
        std::fputs(kLanVersion, stdout);
        std::fputs("\n", stdout);
        return 0;
    }

    Result<void> result;
    if (command == "install" || command == "uninstall") {
#ifndef _WIN32
        // Before anything is made: the log folder must not come out writable for others whatever umask the caller
        // handed down through pkexec or sudo.
        ::umask(022);
#endif
        const InstallLayout layout = install_layout();
        open_log_at(layout.log_path);
        result = command == "install" ? install_service(layout) : uninstall_service(layout);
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
