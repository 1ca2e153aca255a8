// Black-box tests: the built varkolin-lan, started as a process: its command line and its run under systemd (its
// control socket: control_socket_test.cpp).
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include <regex>

#include "black_box.hpp"
#include "control_cases.hpp"
#include "process_harness.hpp"

using namespace harness;
using namespace black_box;
using control_cases::kIdleStatus;
using testing::HasSubstr;
using testing::StartsWith;

// ---------------------------------------------------------------- command line

TEST(CommandLine, UsageVersionAndExitCodes) {
    // Every case starts a fresh process with this temporary folder as its working directory.
    TempDir dir;
    const std::string& usage = control_cases::kUsage;
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out, err;
    };
    // Usage errors exit 2 with the usage on standard error and nothing on standard output. A
    // command word must match exactly, so "Install" is no command, and `version` ignores any
    // options after it.
    const Case cases[] = {
        {{}, 2, "", usage},
        {{"Install"}, 2, "", usage},
        {{"help"}, 2, "", usage},
        {{"--help"}, 2, "", usage},
        {{"version"}, 0, "0.2.0\n", ""},
        {{"version", "--lobby", "x"}, 0, "0.2.0\n", ""},
        {{"--version"}, 0, "0.2.0\n", ""},
    };
    for (const auto& c : cases) {
        Process p(kBin, c.args, dir.path);
        // wait is bounded at 30 s and returns an optional that is empty on timeout, so a case that
        // never exits fails this check instead of hanging the test.
        EXPECT_EQ(p.wait(30000ms), c.code) << testing::PrintToString(c.args);
        EXPECT_EQ(p.out(), c.out) << testing::PrintToString(c.args);
        EXPECT_EQ(p.err(), c.err) << testing::PrintToString(c.args);
    }
}

TEST(CommandLine, OptionErrorsOfPeerAndProbe) {
    TempDir dir;
    // base gives all four required options valid values, so each case built with `with` fails only
    // on what its head or tail adds.
    const std::vector<std::string> base = {"--lobby", "1", "--address", "10.77.0.2", "--ticket", "v1.t", "--key", "k"};
    // The command and its extra options go before base and tail after it; since an option counts
    // at its first occurrence, an option in head wins over the same one in base.
    const auto with = [&](std::vector<std::string> head, const std::vector<std::string>& tail = {}) {
        head.insert(head.end(), base.begin(), base.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // The cases trace the parser. A flag with no value after it, like a trailing "--lobby", counts
    // as missing. Numbers are parsed unsigned, so "-5" fails on its digit while "+5" is taken and
    // the next missing option is reported. 18446744073709551616 is 2^64, one past the largest u64.
    // "a:b:5" splits at its last colon into host "a:b" and port 5, and "--ws --x" takes "--x" as
    // its value.
    const Case cases[] = {
        {{"peer"}, "missing --lobby"},
        {{"peer", "--address", "a", "--ticket", "t", "--key", "k"}, "missing --lobby"},
        {{"peer", "--address", "a", "--ticket", "t", "--key", "k", "--lobby"}, "missing --lobby"},
        {{"peer", "--lobby", "-5", "--address", "a"}, "invalid digit found in string"},
        {{"peer", "--lobby", "", "--address", "a"}, "cannot parse integer from empty string"},
        {{"peer", "--lobby", "18446744073709551616"}, "number too large to fit in target type"},
        {{"peer", "--lobby", "+5", "--address", "a", "--ticket", "t"}, "missing --key"},
        {{"peer", "--lobby", "5", "--ticket", "t"}, "missing --address"},
        {with({"peer", "--udp", "localhost"}), "--udp is HOST:PORT"},
        {with({"peer", "--udp", "localhost:70000"}), "number too large to fit in target type"},
        {{"peer", "--udp", "h:+"}, "invalid digit found in string"},
        // options read in full: what is left is the engine's own check of the request
        {with({"peer", "--udp", "a:b:5", "--ws", "--x"}), "relay host not allowed: a:b"},
        {with({"peer"}), "no relay endpoint"},
        {{"probe", "--lobby", "1", "--address", "10.77.0.02", "--ticket", "t", "--key", "k", "--to", "10.77.0.3"},
         "invalid IPv4 address syntax"},
        {with({"probe"}), "missing --to"},
        {with({"probe"}, {"--to"}), "missing --to"},
        {with({"probe"}, {"--to", "10.77.1.5"}), "--to must be a 10.77.0.x address"},
        {with({"probe"}, {"--to", "10.77.0.256"}), "invalid IPv4 address syntax"},
        {with({"probe"}, {"--to", "10.77.0.3", "--count", "x"}), "invalid digit found in string"},
        {with({"probe"}, {"--to", "10.77.0.3", "--port", "65536"}), "number too large to fit in target type"},
        {with({"probe"}, {"--to", "10.77.0.3", "--src-port", ""}), "cannot parse integer from empty string"},
        {with({"probe"}, {"--to", "10.77.0.3", "--count"}), "no relay endpoint"},
    };
    // Every option error exits 1 with empty standard output and a single error line naming the
    // cause.
    for (const auto& c : cases) {
        Process p(kBin, c.args, dir.path);
        EXPECT_EQ(p.wait(30000ms), 1) << testing::PrintToString(c.args);
        EXPECT_EQ(p.out(), "");
        expect_error_line(p.err(), c.error);
    }
}

// While peer and probe run, the process list shows neither the lobby's ticket nor its key; the other options stay.
TEST(CommandLine, PeerAndProbeHideTheTicketAndKeyFromTheProcessList) {
    TempDir dir;
    // A relay that takes the TCP connection and never answers keeps both commands connecting for seconds.
    const int relay = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    // sa's port is zero from its value-initialisation, so the kernel picks a free loopback port;
    // getsockname writes it back into sa, and len must hold sizeof sa on entry.
    ASSERT_EQ(::bind(relay, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(relay, 8), 0);
    ASSERT_EQ(::getsockname(relay, reinterpret_cast<sockaddr*>(&sa), &len), 0);
    // The URL points at the listener that never answers, so the connect stalls while the arguments
    // are inspected.
    const std::string ws = "ws://127.0.0.1:" + std::to_string(ntohs(sa.sin_port)) + "/relay";

    const std::string ticket = "v1.secret-ticket-text";
    const std::string key = "c2VjcmV0LWxvYmJ5LWtleS1vZi10aGlydHktdHdvLWI=";  // 32 bytes
    // Both commands get the same options; probe also needs --to before it will connect.
    for (const std::string command : {"peer", "probe"}) {
        std::vector<std::string> args = {command, "--lobby", "7", "--address", "10.77.0.2", "--ticket",
                                         ticket,  "--key",   key, "--ws",      ws};
        if (command == "probe") args.insert(args.end(), {"--to", "10.77.0.3"});
        Process p(kBin, args, dir.path);
        // The wipe happens before the connect starts, which never ends here: wait for it (once the program has
        // replaced the test's image) while the program runs.
        const std::string proc_cmdline = "/proc/" + std::to_string(p.pid()) + "/cmdline";
        std::string cmdline;
        // Polls /proc every 50 ms for up to 30 s until the arguments show the ws URL, meaning the
        // program's own image is running, and show neither the ticket text nor the key's first 12
        // characters. The asserts after the loop decide, so a timeout still fails.
        for (const auto end = Clock::now() + 30s; Clock::now() < end; std::this_thread::sleep_for(50ms)) {
            cmdline = slurp(proc_cmdline);
            if (cmdline.find(ws) != std::string::npos && cmdline.find("secret") == std::string::npos &&
                cmdline.find(key.substr(0, 12)) == std::string::npos)
                break;
        }
        ASSERT_TRUE(p.running()) << command << ": " << p.err();
        EXPECT_THAT(cmdline, HasSubstr(ws)) << command;
        EXPECT_THAT(cmdline, testing::Not(HasSubstr("secret"))) << command;
        EXPECT_THAT(cmdline, testing::Not(HasSubstr(key.substr(0, 12)))) << command;
        // /proc cmdline separates arguments with NUL bytes; "--ticket" followed by two NULs means
        // the option name stays and its value's first byte is now NUL, so the value was
        // overwritten in place.
        EXPECT_THAT(cmdline, HasSubstr(std::string("--ticket\0\0", 10))) << command;
        // SIGKILL because the connect never ends and no clean stop is expected from either
        // command.
        p.signal(SIGKILL);
    }
    ::close(relay);
}

TEST(CommandLine, ServiceOutsideSystemdFails) {
    TempDir dir;
    // The control socket is pointed into the temporary folder so the last check can see that the
    // failed start never left it there.
    Process p(kBin, {"service"}, dir.path, {{{"VARKOLIN_LAN_PIPE", (dir.path / "s").string()}}, {}});
    EXPECT_EQ(p.wait(30000ms), 1);
    expect_error_line(p.err(),
                      "IO error in winapi call: not started by the service manager (NOTIFY_SOCKET is not set)");
    EXPECT_FALSE(fs::exists(dir.path / "s"));
}

// ---------------------------------------------------------------- service under systemd

namespace {

// The service manager's side of the notification protocol: a datagram socket at a path or an abstract name.
class NotifySocket {
public:
    // address_ keeps the text as given. A leading '@' becomes a NUL byte, Linux's abstract
    // namespace, which creates no file. sa is zeroed so a path name stays terminated, and the bind
    // length counts only the name's bytes, since an abstract name's length is its exact size.
    explicit NotifySocket(std::string address) : address_(std::move(address)) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::string raw = address_;
        if (raw[0] == '@') raw[0] = '\0';
        std::memcpy(sa.sun_path, raw.data(), raw.size());
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&sa),
                        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + raw.size())) == 0;
    }
    ~NotifySocket() { ::close(fd_); }
    bool bound() const { return bound_; }
    const std::string& address() const { return address_; }

    // Waits up to timeout for one datagram and returns it whole, up to 4096 bytes. It returns
    // nullopt on timeout, a poll error or a failed recv. Each notification arrives as its own
    // datagram, so one call reads one message.
    std::optional<std::string> receive(std::chrono::milliseconds timeout) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
        char buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n < 0) return std::nullopt;
        return std::string(buf, static_cast<std::size_t>(n));
    }

private:
    std::string address_;
    int fd_ = -1;
    bool bound_ = false;
};

// Each log line must start with a UTC time of day such as "12:34:56Z ", ten characters, which are
// cut off so the tests compare messages only. A line that fails the pattern is still flagged and
// kept.
std::vector<std::string> log_messages(const fs::path& log) {
    std::vector<std::string> out;
    std::istringstream in(slurp(log));
    for (std::string line; std::getline(in, line);) {
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d\d:\d\d:\d\dZ .*)"))) << line;
        out.push_back(line.size() > 10 ? line.substr(10) : line);
    }
    return out;
}

}  // namespace

TEST(Service, ReadyThenSigtermStoppingAndCleanExit) {
    TempDir dir;
    // Both forms NOTIFY_SOCKET may take: a file path, and an abstract name made unique by this
    // test process's id.
    const std::string addresses[] = {(dir.path / "notify").string(), "@vk-notify-" + std::to_string(::getpid())};
    for (const auto& address : addresses) {
        NotifySocket notify(address);
        ASSERT_TRUE(notify.bound()) << address;
        const fs::path socket = dir.path / "lan.sock", log = dir.path / "lan.log";
        // The log is removed each round so log_messages sees only this run's lines.
        fs::remove(log);
        Process p(kTestBuild, {"service"}, dir.path,
                  {{{"NOTIFY_SOCKET", address}, {"VARKOLIN_LAN_PIPE", socket}, {"VARKOLIN_LAN_TEST_LOG", log}}, {}});

        // The status request is sent only after READY=1, so the service must already be answering
        // when it reports ready.
        EXPECT_EQ(notify.receive(30000ms), "READY=1") << address;
        Client c(socket);
        ASSERT_TRUE(c.send("{\"cmd\":\"status\"}\n"));
        EXPECT_EQ(c.line(), kIdleStatus);

        p.signal(SIGTERM);
        EXPECT_EQ(notify.receive(30000ms), "STOPPING=1");
        EXPECT_EQ(p.wait(30000ms), 0);
        // After STOPPING=1 and exit code 0, a short 100 ms wait confirms the service sent no
        // further datagram.
        EXPECT_EQ(notify.receive(100ms), std::nullopt);  // nothing further
        EXPECT_EQ(log_messages(log), (std::vector<std::string>{"service 0.2.0 starting", "service stopped"}));
        EXPECT_EQ(p.err(), "");  // everything went to the log file
        EXPECT_FALSE(fs::exists(socket));
    }
}

// The first run gives the test build a shortened idle setting and no client: it stops by itself
// with a clean exit, logging "idle, stopping" between its start and stop lines.
TEST(Service, IdleStopAndSocketFailureAreLogged) {
    TempDir dir;
    const fs::path socket = dir.path / "lan.sock", log = dir.path / "lan.log";
    {
        NotifySocket notify((dir.path / "n1").string());
        Process p(kTestBuild, {"service"}, dir.path,
                  {{{"NOTIFY_SOCKET", notify.address()},
                    {"VARKOLIN_LAN_PIPE", socket},
                    {"VARKOLIN_LAN_TEST_LOG", log},
                    {"VARKOLIN_LAN_TEST_IDLE", "100:1"}},
                   {}});
        EXPECT_EQ(notify.receive(30000ms), "READY=1");
        EXPECT_EQ(notify.receive(30000ms), "STOPPING=1");
        EXPECT_EQ(p.wait(30000ms), 0);
        EXPECT_EQ(log_messages(log),
                  (std::vector<std::string>{"service 0.2.0 starting", "idle, stopping", "service stopped"}));
    }
    fs::remove(log);
    {
        // Another server holds the socket: the service reports ready, fails to serve, says so and ends.
        Process holder(kBin, {"run"}, dir.path, {{{"VARKOLIN_LAN_PIPE", socket}}, {}});
        ASSERT_TRUE(Client(socket).connected());
        NotifySocket notify((dir.path / "n2").string());
        Process p(
            kTestBuild, {"service"}, dir.path,
            {{{"NOTIFY_SOCKET", notify.address()}, {"VARKOLIN_LAN_PIPE", socket}, {"VARKOLIN_LAN_TEST_LOG", log}}, {}});
        EXPECT_EQ(notify.receive(30000ms), "READY=1");
        EXPECT_EQ(notify.receive(30000ms), "STOPPING=1");
        // The log shows "service stopped" before the failure lines: the failure is reported after
        // the stop and ends the process with code 1.
        EXPECT_EQ(p.wait(30000ms), 1);  // a failed run is no clean stop to the service manager
        EXPECT_EQ(log_messages(log), (std::vector<std::string>{"service 0.2.0 starting", "service stopped",
                                                               "service failed: Address already in use (os error 98)",
                                                               "error: Address already in use (os error 98)"}));
        // The failed service left the holder serving; SIGINT ends it cleanly with 0.
        EXPECT_TRUE(holder.running());
        holder.signal(SIGINT);
        EXPECT_EQ(holder.wait(30000ms), 0);
    }
}

// NOTIFY_SOCKET names a path with nothing bound, so the first notification fails. The run exits 1
// with no "service stopped" line, and no control socket remains afterwards.
TEST(Service, UnreachableNotifySocketIsAFailedStart) {
    TempDir dir;
    const fs::path log = dir.path / "lan.log";
    Process p(kTestBuild, {"service"}, dir.path,
              {{{"NOTIFY_SOCKET", (dir.path / "nobody").string()},
                {"VARKOLIN_LAN_PIPE", dir.path / "lan.sock"},
                {"VARKOLIN_LAN_TEST_LOG", log}},
               {}});
    EXPECT_EQ(p.wait(30000ms), 1);
    EXPECT_EQ(log_messages(log), (std::vector<std::string>{
                                     "service 0.2.0 starting",
                                     "service failed: IO error in winapi call: No such file or directory (os error 2)",
                                     "error: IO error in winapi call: No such file or directory (os error 2)"}));
    EXPECT_FALSE(fs::exists(dir.path / "lan.sock"));
}
