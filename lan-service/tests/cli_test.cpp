// Black-box tests: the built varkolin-lan, started as a process and spoken to over its control socket.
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

#include "process_harness.hpp"

using namespace harness;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

const std::string kBin = VARKOLIN_LAN_BIN;
const std::string kTestBuild = VARKOLIN_LAN_TESTBUILD_BIN;

const std::string kIdleStatus =
    R"({"ok":true,"status":{"address":null,"dropped":0,"error":null,"lobbyId":null,"received":0,"rttMs":null,)"
    R"("sent":0,"state":"idle","transport":null,"version":"0.2.0"}})";
const std::string kKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";  // 32 zero bytes

// "HH:MM:SSZ error: <text>\n", the report of a failed command on standard error.
void expect_error_line(const std::string& err, const std::string& text) {
    EXPECT_TRUE(std::regex_match(
        err, std::regex(R"(\d\d:\d\d:\d\dZ error: )" +
                        std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + "\n")))
        << "stderr: " << err << "\nexpected: " << text;
}

// One `run` of the program on a socket in its own folder.
class Served : public testing::Test {
protected:
    void SetUp() override {
        server_ = start(kBin);
        Client probe(socket_);
        ASSERT_TRUE(probe.connected()) << server_->err();
    }
    void TearDown() override {
        if (server_ && server_->running()) {
            server_->signal(SIGINT);
            EXPECT_EQ(server_->wait(5000ms), 0) << server_->err();
        }
    }

    std::unique_ptr<Process> start(const std::string& bin, std::map<std::string, std::string> env = {},
                                   const std::vector<std::string>& args = {"run"}, Process::Options options = {}) {
        env["VARKOLIN_LAN_PIPE"] = socket_.string();
        options.env.insert(env.begin(), env.end());
        return std::make_unique<Process>(bin, args, dir_.path, options);
    }

    // Sends one line on a fresh connection and gives the reply.
    std::string ask(const std::string& line) {
        Client c(socket_);
        EXPECT_TRUE(c.send(line + "\n"));
        return c.line().value_or("<no reply>");
    }

    TempDir dir_;
    fs::path socket_ = dir_.path / "lan.sock";
    std::unique_ptr<Process> server_;
};

}  // namespace

// ---------------------------------------------------------------- command line

TEST(CommandLine, UsageVersionAndExitCodes) {
    TempDir dir;
    const std::string usage =
        "usage: varkolin-lan install | uninstall | service | run | version | peer \xE2\x80\xA6 | probe \xE2\x80\xA6\n";
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out, err;
    };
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
        EXPECT_EQ(p.wait(5000ms), c.code) << testing::PrintToString(c.args);
        EXPECT_EQ(p.out(), c.out) << testing::PrintToString(c.args);
        EXPECT_EQ(p.err(), c.err) << testing::PrintToString(c.args);
    }
}

TEST(CommandLine, OptionErrorsOfPeerAndProbe) {
    TempDir dir;
    const std::vector<std::string> base = {"--lobby", "1", "--address", "10.77.0.2", "--ticket", "v1.t", "--key", "k"};
    const auto with = [&](std::vector<std::string> head, const std::vector<std::string>& tail = {}) {
        head.insert(head.end(), base.begin(), base.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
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
    for (const auto& c : cases) {
        Process p(kBin, c.args, dir.path);
        EXPECT_EQ(p.wait(5000ms), 1) << testing::PrintToString(c.args);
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
    ASSERT_EQ(::bind(relay, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(relay, 8), 0);
    ASSERT_EQ(::getsockname(relay, reinterpret_cast<sockaddr*>(&sa), &len), 0);
    const std::string ws = "ws://127.0.0.1:" + std::to_string(ntohs(sa.sin_port)) + "/relay";

    const std::string ticket = "v1.secret-ticket-text";
    const std::string key = "c2VjcmV0LWxvYmJ5LWtleS1vZi10aGlydHktdHdvLWI=";  // 32 bytes
    for (const std::string command : {"peer", "probe"}) {
        std::vector<std::string> args = {command, "--lobby", "7", "--address", "10.77.0.2", "--ticket",
                                         ticket,  "--key",   key, "--ws",      ws};
        if (command == "probe") args.insert(args.end(), {"--to", "10.77.0.3"});
        Process p(kBin, args, dir.path);
        // The wipe happens before the connect starts, which never ends here: wait for it (once the program has
        // replaced the test's image) while the program runs.
        const std::string proc_cmdline = "/proc/" + std::to_string(p.pid()) + "/cmdline";
        std::string cmdline;
        for (const auto end = Clock::now() + 10s; Clock::now() < end; std::this_thread::sleep_for(50ms)) {
            cmdline = slurp(proc_cmdline);
            if (cmdline.find(ws) != std::string::npos && cmdline.find("secret") == std::string::npos &&
                cmdline.find(key.substr(0, 12)) == std::string::npos)
                break;
        }
        ASSERT_TRUE(p.running()) << command << ": " << p.err();
        EXPECT_THAT(cmdline, HasSubstr(ws)) << command;
        EXPECT_THAT(cmdline, testing::Not(HasSubstr("secret"))) << command;
        EXPECT_THAT(cmdline, testing::Not(HasSubstr(key.substr(0, 12)))) << command;
        EXPECT_THAT(cmdline, HasSubstr(std::string("--ticket\0\0", 10))) << command;
        p.signal(SIGKILL);
    }
    ::close(relay);
}

TEST(CommandLine, ServiceOutsideSystemdFails) {
    TempDir dir;
    Process p(kBin, {"service"}, dir.path, {{{"VARKOLIN_LAN_PIPE", (dir.path / "s").string()}}, {}});
    EXPECT_EQ(p.wait(5000ms), 1);
    expect_error_line(p.err(),
                      "IO error in winapi call: not started by the service manager (NOTIFY_SOCKET is not set)");
    EXPECT_FALSE(fs::exists(dir.path / "s"));
}

// ---------------------------------------------------------------- the control socket

TEST_F(Served, StatusAndSocketMode) {
    EXPECT_EQ(ask(R"({"cmd":"status"})"), kIdleStatus);
    EXPECT_EQ(ask(R"({"extra":[1,2],"cmd":"disconnect"})"), kIdleStatus);
    EXPECT_EQ(ask(R"(  ["status"]  )"), kIdleStatus);
    struct stat st {};
    ASSERT_EQ(::lstat(socket_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0666u);
}

// A relay on this machine is refused by the production build, whoever asks, and taken by the test build (whose
// answer then comes from the next rule).
TEST_F(Served, LoopbackRelayOnlyInTheTestBuild) {
    const std::string line = R"({"cmd":"connect","lobbyId":9,"address":"10.77.0.2","ticket":"v1.t","lobbyKey":"AAAA",)"
                             R"("relay":{"udp":{"host":"127.0.0.1","port":9000},"ws":"ws://localhost:9001/"}})";
    auto reply = nlohmann::json::parse(ask(line));
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["error"], "relay host not allowed: 127.0.0.1");
    const std::string ws_only = R"({"cmd":"connect","lobbyId":9,"address":"10.77.0.2","ticket":"v1.t",)"
                                R"("lobbyKey":"AAAA","relay":{"ws":"ws://localhost:9001/"}})";
    EXPECT_EQ(nlohmann::json::parse(ask(ws_only))["error"], "relay WebSocket not allowed: ws://localhost:9001/");

    server_->signal(SIGINT);
    ASSERT_EQ(server_->wait(5000ms), 0);
    server_ = start(kTestBuild);
    ASSERT_TRUE(Client(socket_).connected()) << server_->err();
    for (const auto& l : {line, ws_only}) {
        reply = nlohmann::json::parse(ask(l));
        EXPECT_EQ(reply["ok"], false);
        EXPECT_EQ(reply["error"], "lobby key must be 32 bytes, got 3") << l;
    }
}

TEST_F(Served, ConnectAndRefreshRefusalsCarryTheEnginesText) {
    // The test build: its relays may be on this machine.
    server_->signal(SIGINT);
    ASSERT_EQ(server_->wait(5000ms), 0);
    server_ = start(kTestBuild);
    ASSERT_TRUE(Client(socket_).connected()) << server_->err();
    const auto connect = [](const std::string& address, const std::string& relay, const std::string& ticket,
                            const std::string& key) {
        return R"({"cmd":"connect","lobbyId":9,"address":")" + address + R"(","ticket":")" + ticket +
               R"(","lobbyKey":")" + key + R"(","relay":)" + relay + "}";
    };
    const std::string udp = R"({"udp":{"host":"127.0.0.1","port":9000}})";
    struct Case {
        std::string line;
        std::string error;
    };
    const Case cases[] = {
        {connect("10.77.0.02", udp, "v1.t", kKey), "address is not an IPv4 address: invalid IPv4 address syntax"},
        {connect("10.77.1.2", udp, "v1.t", kKey),
         "address must be inside 10.77.0.1\xE2\x80\x93"
         "254"},
        {connect("10.77.0.255", udp, "v1.t", kKey),
         "address must be inside 10.77.0.1\xE2\x80\x93"
         "254"},
        {connect("10.77.0.2", "{}", "v1.t", kKey), "no relay endpoint"},
        {connect("10.77.0.2", R"({"ws":null,"udp":null})", "v1.t", kKey), "no relay endpoint"},
        {connect("10.77.0.2", R"({"udp":{"host":"LOCALHOST","port":9000}})", "v1.t", kKey),
         "relay host not allowed: LOCALHOST"},
        {connect("10.77.0.2", R"({"udp":{"host":"localhost","port":0}})", "v1.t", kKey),
         "relay host not allowed: localhost"},
        {connect("10.77.0.2", R"({"ws":"WS://localhost:1/"})", "v1.t", kKey),
         "relay WebSocket not allowed: WS://localhost:1/"},
        {connect("10.77.0.2", udp, "v2.t", kKey), "malformed ticket"},
        {connect("10.77.0.2", udp, "v1.t", "@@@@"), "lobby key is not base64: invalid base64 text"},
        {connect("10.77.0.2", udp, "v1.t", "AAAA"), "lobby key must be 32 bytes, got 3"},
        {R"({"cmd":"refresh","ticket":"v1.t"})", "not connected to a lobby"},
        {R"({"cmd":"refresh","ticket":"t"})", "malformed ticket"},
    };
    Client c(socket_);
    for (const auto& k : cases) {
        ASSERT_TRUE(c.send(k.line + "\n"));
        const auto reply = c.line();
        ASSERT_TRUE(reply) << k.line;
        const auto json = nlohmann::json::parse(*reply);
        EXPECT_EQ(json["ok"], false) << *reply;
        EXPECT_EQ(json["error"], k.error) << *reply;
        EXPECT_EQ(json["status"]["state"], "idle") << *reply;  // a refused request changes nothing
    }
}

TEST_F(Served, UnreadableLinesAreAnsweredAndTheConnectionGoesOn) {
    struct Case {
        std::string line;
        std::string error_start;
    };
    const Case cases[] = {
        {"", "bad request: syntax error while parsing value - unexpected end of input"},
        {"   \t", "bad request: syntax error while parsing value - unexpected end of input"},
        {"{\"cmd\":", "bad request: syntax error while parsing value - unexpected end of input"},
        {"{'cmd':'status'}", "bad request: syntax error while parsing object key - invalid literal"},
        {R"({"cmd":"status"} {"cmd":"status"})", "bad request: trailing characters at line 1 column 18"},
        {"42", "bad request: invalid type: integer `42`, expected internally tagged enum Request"},
        {"{}", "bad request: missing field `cmd`"},
        {R"({"cmd":"STATUS"})",
         "bad request: unknown variant `STATUS`, expected one of `status`, `connect`, "
         "`refresh`, `disconnect`"},
        {R"({"cmd":"status","cmd":"status"})", "bad request: duplicate field `cmd`"},
        {R"({"cmd":"refresh"})", "bad request: missing field `ticket`"},
        {R"({"cmd":"connect","lobbyId":-1,"address":"a","ticket":"t","lobbyKey":"k","relay":{}})",
         "bad request: invalid value: integer `-1`, expected u64"},
        {R"({"cmd":"connect","lobbyId":1.5,"address":"a","ticket":"t","lobbyKey":"k","relay":{}})",
         "bad request: invalid type: floating point `1.5`, expected u64"},
        {R"({"cmd":"connect","lobbyId":1,"address":"a","ticket":"t","lobbyKey":"k","relay":{"udp":)"
         R"({"host":"localhost","port":65536}}})",
         "bad request: invalid value: integer `65536`, expected u16"},
        {R"(["connect",1])", "bad request: invalid length 1, expected struct ConnectRequest with 5 elements"},
        {std::string(100000 / 8, '['), "bad request: recursion limit exceeded"},
    };
    Client c(socket_);
    for (const auto& k : cases) {
        ASSERT_TRUE(c.send(k.line + "\n"));
        const auto reply = c.line();
        ASSERT_TRUE(reply) << k.line;
        const auto json = nlohmann::json::parse(*reply);
        EXPECT_EQ(json["ok"], false);
        EXPECT_THAT(json["error"].get<std::string>(), StartsWith(k.error_start)) << k.line;
        EXPECT_EQ(json["status"]["state"], "idle");
    }
    ASSERT_TRUE(c.send("{\"cmd\":\"status\"}\n"));
    EXPECT_EQ(c.line(), kIdleStatus);
}

TEST_F(Served, LineSizeLimit) {
    // 16383 bytes and the line feed: read and answered.
    std::string at_limit = R"({"cmd":"status"})";
    at_limit.resize(16383, ' ');
    Client a(socket_);
    ASSERT_TRUE(a.send(at_limit + "\n"));
    EXPECT_EQ(a.line(), kIdleStatus);
    ASSERT_TRUE(a.send(at_limit + "\n"));  // the same connection reads on
    EXPECT_EQ(a.line(), kIdleStatus);

    // One byte more: the connection ends without a reply.
    Client b(socket_);
    ASSERT_TRUE(b.send(at_limit + " \n"));
    std::string received;
    EXPECT_TRUE(b.closed(5000ms, &received));
    EXPECT_EQ(received, "");

    // A long line with no line feed at all ends it the same way.
    Client c(socket_);
    c.send(std::string(40000, ' '));
    EXPECT_TRUE(c.closed(5000ms, &received));
    EXPECT_EQ(received, "");
}

TEST_F(Served, InvalidUtf8AndUnterminatedLinesEndSilently) {
    const std::string lines[] = {
        "{\"cmd\":\"status\",\"x\":\"\xFF\"}\n",
        "{\"cmd\":\"status\",\"x\":\"\xC0\xAF\"}\n",
        "\xED\xA0\x80\n",
    };
    for (const auto& line : lines) {
        Client c(socket_);
        ASSERT_TRUE(c.send(line));
        std::string received;
        EXPECT_TRUE(c.closed(5000ms, &received)) << testing::PrintToString(line);
        EXPECT_EQ(received, "");
    }
    // A request without its line feed, then the end of input: nothing back.
    Client d(socket_);
    ASSERT_TRUE(d.send(R"({"cmd":"status"})"));
    d.shutdown_write();
    std::string received;
    EXPECT_TRUE(d.closed(5000ms, &received));
    EXPECT_EQ(received, "");
    // A complete line followed by a cut one: the first is answered.
    Client e(socket_);
    ASSERT_TRUE(e.send("{\"cmd\":\"status\"}\n{\"cmd\":"));
    e.shutdown_write();
    EXPECT_TRUE(e.closed(5000ms, &received));
    EXPECT_EQ(received, kIdleStatus + "\n");
}

TEST_F(Served, SeveralRequestsInOneWriteAnsweredInOrder) {
    Client c(socket_);
    ASSERT_TRUE(c.send(
        "{\"cmd\":\"status\"}\r\n{\"cmd\":\"nope\"}\n\n[\"disconnect\"]\n{\"cmd\":\"refresh\",\"ticket\":\"v1.a\"}\n"));
    EXPECT_EQ(c.line(), kIdleStatus);
    EXPECT_THAT(c.line().value_or(""), HasSubstr(R"("error":"bad request: unknown variant `nope`)"));
    EXPECT_THAT(c.line().value_or(""), HasSubstr(R"("error":"bad request: syntax error)"));
    EXPECT_EQ(c.line(), kIdleStatus);
    EXPECT_THAT(c.line().value_or(""), StartsWith(R"({"error":"not connected to a lobby","ok":false,)"));
    EXPECT_EQ(c.line(200ms), std::nullopt);  // nothing more
}

TEST_F(Served, SilentConnectionDoesNotBlockAnother) {
    Client silent(socket_);
    Client half(socket_);
    ASSERT_TRUE(half.send(R"({"cmd":"sta)"));
    const auto start = Clock::now();
    EXPECT_EQ(ask(R"({"cmd":"status"})"), kIdleStatus);
    EXPECT_LT(Clock::now() - start, 5s);  // long before the 10 s line timeout
    // The waiting ones are still served when they speak.
    ASSERT_TRUE(half.send("tus\"}\n"));
    EXPECT_EQ(half.line(), kIdleStatus);
    ASSERT_TRUE(silent.send("{\"cmd\":\"status\"}\n"));
    EXPECT_EQ(silent.line(), kIdleStatus);
}

TEST_F(Served, SecondServerOnThePathFailsAndTheFirstServesOn) {
    auto second = start(kBin);
    EXPECT_EQ(second->wait(5000ms), 1);
    expect_error_line(second->err(), "Address already in use (os error 98)");
    EXPECT_EQ(ask(R"({"cmd":"status"})"), kIdleStatus);
    EXPECT_TRUE(fs::exists(socket_));
}

TEST_F(Served, CtrlCStopsAndRemovesTheSocket) {
    Client open(socket_);  // an open connection does not hold the stop up
    server_->signal(SIGINT);
    EXPECT_EQ(server_->wait(5000ms), 0) << server_->err();
    EXPECT_FALSE(fs::exists(socket_));
    EXPECT_THAT(server_->err(), testing::Not(HasSubstr("error")));
}

TEST_F(Served, FewDescriptorsDoNotEndTheService) {
    // Restart the server with few descriptors, then open more connections than it can take in: it keeps its
    // descriptors in reserve and closes what it cannot keep.
    server_->signal(SIGINT);
    ASSERT_EQ(server_->wait(5000ms), 0);
    Process::Options few;
    few.max_files = 48;
    server_ = start(kBin, {}, {"run"}, few);
    {
        std::vector<std::unique_ptr<Client>> flood;
        for (int i = 0; i < 80; ++i) flood.push_back(std::make_unique<Client>(socket_));
        ASSERT_TRUE(flood.back()->connected());
        // The first one is served; the rest are closed or wait in the backlog.
        ASSERT_TRUE(flood.front()->send("{\"cmd\":\"status\"}\n"));
        EXPECT_EQ(flood.front()->line(), kIdleStatus);
        std::this_thread::sleep_for(500ms);
        EXPECT_TRUE(server_->running());
    }
    // With the descriptors back, new clients are served again.
    std::optional<std::string> reply;
    for (int i = 0; i < 50 && !reply; ++i) {
        Client c(socket_);
        if (c.send("{\"cmd\":\"status\"}\n")) reply = c.line(2000ms);
    }
    EXPECT_EQ(reply, kIdleStatus);
    EXPECT_TRUE(server_->running());
    EXPECT_THAT(server_->err(), testing::Not(HasSubstr("Too many open files")));
}

// Another local user floods the socket with idle connections, more than the service's descriptor limit. Past the
// caps their connections are closed at once, the rest when their line does not come in time; the service keeps its
// descriptors in reserve and the player's client is answered throughout.
TEST_F(Served, FloodOfAnotherUserLeavesThePlayerServed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    server_->signal(SIGINT);
    ASSERT_EQ(server_->wait(5000ms), 0);
    fs::permissions(dir_.path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    Process::Options systemd_default;
    systemd_default.max_files = 1024;
    server_ = start(kTestBuild, {{"VARKOLIN_LAN_TEST_LINE_MS", "4000"}}, {"run"}, systemd_default);
    ASSERT_TRUE(Client(socket_).connected()) << server_->err();

    // The flood runs as a user id of its own, in a child that reports on `report` when asked on `ask`.
    constexpr uid_t kFlooder = 54321;
    constexpr int kFlood = 1100;
    int ask_pipe[2], report_pipe[2];
    ASSERT_EQ(::pipe(ask_pipe), 0);
    ASSERT_EQ(::pipe(report_pipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit lim{4096, 4096};
        if (::setrlimit(RLIMIT_NOFILE, &lim) != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(kFlooder) != 0 ||
            ::setuid(kFlooder) != 0)
            ::_exit(3);
        std::vector<int> fds;
        const auto give_up = Clock::now() + 10s;
        while (static_cast<int>(fds.size()) < kFlood && Clock::now() < give_up) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_un sa{};
            sa.sun_family = AF_UNIX;
            std::strncpy(sa.sun_path, socket_.c_str(), sizeof sa.sun_path - 1);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
                fds.push_back(fd);
            } else {
                ::close(fd);
                std::this_thread::sleep_for(1ms);  // a full backlog drains as the server closes what it cannot keep
            }
        }
        // Each report: how many of the flood's connections the server still keeps open.
        const auto still_open = [&] {
            int open = 0;
            for (const int fd : fds) {
                pollfd p{fd, POLLIN, 0};
                char c;
                const bool closed = ::poll(&p, 1, 0) == 1 && ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
                open += closed ? 0 : 1;
            }
            return open;
        };
        int counts[3] = {static_cast<int>(fds.size()), 0, 0};
        char go;
        if (::write(report_pipe[1], counts, sizeof(int)) != sizeof(int)) ::_exit(4);
        for (int i = 1; i < 3; ++i) {
            if (::read(ask_pipe[0], &go, 1) != 1) ::_exit(5);
            counts[i] = still_open();
            if (::write(report_pipe[1], &counts[i], sizeof(int)) != sizeof(int)) ::_exit(4);
        }
        ::_exit(0);
    }
    ::close(ask_pipe[0]);
    ::close(report_pipe[1]);
    const auto report = [&] {
        int n = -1;
        EXPECT_EQ(::read(report_pipe[0], &n, sizeof n), static_cast<ssize_t>(sizeof n));
        return n;
    };
    EXPECT_EQ(report(), kFlood);

    // The player is answered while the flood holds its connections, well before the flood's lines time out (4 s):
    // without the per-user cap the flood would fill the total cap and the player would be turned away until then.
    // The patience leaves room for a loaded machine working through the flood's backlog under the sanitizers.
    for (int i = 0; i < 20; ++i) {
        Client c(socket_, 2500ms);
        ASSERT_TRUE(c.send("{\"cmd\":\"status\"}\n"));
        EXPECT_EQ(c.line(2500ms), kIdleStatus) << "request " << i;
    }
    // Descriptors stay in reserve under the limit.
    std::size_t descriptors = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/" + std::to_string(server_->pid()) + "/fd"))
        ++descriptors;
    EXPECT_LT(descriptors, 1024u - 64u);

    // No more than the per-user cap is kept, and those go when their line does not come.
    ASSERT_EQ(::write(ask_pipe[1], "x", 1), 1);
    EXPECT_LE(report(), 8);
    std::this_thread::sleep_for(5000ms);
    ASSERT_EQ(::write(ask_pipe[1], "x", 1), 1);
    EXPECT_EQ(report(), 0);

    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(ask_pipe[1]);
    ::close(report_pipe[0]);
    EXPECT_TRUE(server_->running());
}

TEST_F(Served, StaleSocketIsReplacedButNotOtherFiles) {
    server_->signal(SIGINT);
    ASSERT_EQ(server_->wait(5000ms), 0);

    // A socket file nobody serves (a server that died without cleaning up).
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::strncpy(sa.sun_path, socket_.c_str(), sizeof sa.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        ::close(fd);
    }
    server_ = start(kBin);
    EXPECT_EQ(ask(R"({"cmd":"status"})"), kIdleStatus);
    server_->signal(SIGINT);
    ASSERT_EQ(server_->wait(5000ms), 0);

    // A file that is no socket stays, and the server fails.
    { std::ofstream(socket_) << "keep me"; }
    server_ = start(kBin);
    EXPECT_EQ(server_->wait(5000ms), 1);
    expect_error_line(server_->err(), "Address already in use (os error 98)");
    EXPECT_EQ(slurp(socket_), "keep me");
}

// ---------------------------------------------------------------- idle stop

TEST_F(Served, IdleStopAfterTheShortenedLimitOnlyInTheTestBuild) {
    const std::map<std::string, std::string> quick = {{"VARKOLIN_LAN_TEST_IDLE", "100:2"}};

    // The shipped program ignores the test setting: still serving well after the short limit.
    server_->signal(SIGINT);
    ASSERT_EQ(server_->wait(5000ms), 0);
    server_ = start(kBin, quick);
    ASSERT_TRUE(Client(socket_).connected());
    EXPECT_EQ(server_->wait(3500ms), std::nullopt);
    EXPECT_EQ(ask(R"({"cmd":"status"})"), kIdleStatus);
    server_->signal(SIGINT);
    ASSERT_EQ(server_->wait(5000ms), 0);

    // The test build stops by itself, an open silent connection notwithstanding.
    server_ = start(kTestBuild, quick);
    Client silent(socket_);
    ASSERT_TRUE(silent.connected());
    const auto started = Clock::now();
    EXPECT_EQ(server_->wait(6000ms), 0) << server_->err();
    EXPECT_GE(Clock::now() - started, 1000ms);
    EXPECT_THAT(server_->err(), HasSubstr("idle, stopping"));
    EXPECT_FALSE(fs::exists(socket_));
}

TEST_F(Served, RequestsKeepTheTestBuildFromItsIdleStop) {
    server_->signal(SIGINT);
    ASSERT_EQ(server_->wait(5000ms), 0);
    server_ = start(kTestBuild, {{"VARKOLIN_LAN_TEST_IDLE", "100:2"}});
    Client c(socket_);
    ASSERT_TRUE(c.connected());
    // A request line every 0.5 s (unreadable ones count too) for 4 s: longer than the limit.
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(c.send(i % 2 ? "{\"cmd\":\"status\"}\n" : "junk\n"));
        ASSERT_TRUE(c.line()) << i;
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_TRUE(server_->running());
    // Then silence: it stops.
    EXPECT_EQ(server_->wait(6000ms), 0);
    EXPECT_THAT(server_->err(), HasSubstr("idle, stopping"));
}

// ---------------------------------------------------------------- service under systemd

namespace {

// The service manager's side of the notification protocol: a datagram socket at a path or an abstract name.
class NotifySocket {
public:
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
    const std::string addresses[] = {(dir.path / "notify").string(), "@vk-notify-" + std::to_string(::getpid())};
    for (const auto& address : addresses) {
        NotifySocket notify(address);
        ASSERT_TRUE(notify.bound()) << address;
        const fs::path socket = dir.path / "lan.sock", log = dir.path / "lan.log";
        fs::remove(log);
        Process p(kTestBuild, {"service"}, dir.path,
                  {{{"NOTIFY_SOCKET", address}, {"VARKOLIN_LAN_PIPE", socket}, {"VARKOLIN_LAN_TEST_LOG", log}}, {}});

        EXPECT_EQ(notify.receive(5000ms), "READY=1") << address;
        Client c(socket);
        ASSERT_TRUE(c.send("{\"cmd\":\"status\"}\n"));
        EXPECT_EQ(c.line(), kIdleStatus);

        p.signal(SIGTERM);
        EXPECT_EQ(notify.receive(5000ms), "STOPPING=1");
        EXPECT_EQ(p.wait(5000ms), 0);
        EXPECT_EQ(notify.receive(100ms), std::nullopt);  // nothing further
        EXPECT_EQ(log_messages(log), (std::vector<std::string>{"service 0.2.0 starting", "service stopped"}));
        EXPECT_EQ(p.err(), "");  // everything went to the log file
        EXPECT_FALSE(fs::exists(socket));
    }
}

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
        EXPECT_EQ(notify.receive(5000ms), "READY=1");
        EXPECT_EQ(notify.receive(6000ms), "STOPPING=1");
        EXPECT_EQ(p.wait(5000ms), 0);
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
        EXPECT_EQ(notify.receive(5000ms), "READY=1");
        EXPECT_EQ(notify.receive(5000ms), "STOPPING=1");
        EXPECT_EQ(p.wait(5000ms), 1);  // a failed run is no clean stop to the service manager
        EXPECT_EQ(log_messages(log), (std::vector<std::string>{"service 0.2.0 starting", "service stopped",
                                                               "service failed: Address already in use (os error 98)",
                                                               "error: Address already in use (os error 98)"}));
        EXPECT_TRUE(holder.running());
        holder.signal(SIGINT);
        EXPECT_EQ(holder.wait(5000ms), 0);
    }
}

TEST(Service, UnreachableNotifySocketIsAFailedStart) {
    TempDir dir;
    const fs::path log = dir.path / "lan.log";
    Process p(kTestBuild, {"service"}, dir.path,
              {{{"NOTIFY_SOCKET", (dir.path / "nobody").string()},
                {"VARKOLIN_LAN_PIPE", dir.path / "lan.sock"},
                {"VARKOLIN_LAN_TEST_LOG", log}},
               {}});
    EXPECT_EQ(p.wait(5000ms), 1);
    EXPECT_EQ(log_messages(log), (std::vector<std::string>{
                                     "service 0.2.0 starting",
                                     "service failed: IO error in winapi call: No such file or directory (os error 2)",
                                     "error: IO error in winapi call: No such file or directory (os error 2)"}));
    EXPECT_FALSE(fs::exists(dir.path / "lan.sock"));
}
