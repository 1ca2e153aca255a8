// Black-box tests: the built varkolin-lan `run`, spoken to over its control socket: the protocol, the caps and
// deadlines, the socket file, the idle stop.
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
using namespace control_cases;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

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
            EXPECT_EQ(server_->wait(30000ms), 0) << server_->err();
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
    ASSERT_EQ(server_->wait(30000ms), 0);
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
    ASSERT_EQ(server_->wait(30000ms), 0);
    server_ = start(kTestBuild);
    ASSERT_TRUE(Client(socket_).connected()) << server_->err();
    Client c(socket_);
    expect_error_replies(c, engine_refusals(), true);
}

TEST_F(Served, UnreadableLinesAreAnsweredAndTheConnectionGoesOn) {
    Client c(socket_);
    expect_error_replies(c, unreadable_lines(), false);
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
    EXPECT_TRUE(b.closed(30000ms, &received));
    EXPECT_EQ(received, "");

    // A long line with no line feed at all ends it the same way.
    Client c(socket_);
    c.send(std::string(40000, ' '));
    EXPECT_TRUE(c.closed(30000ms, &received));
    EXPECT_EQ(received, "");
}

TEST_F(Served, InvalidUtf8AndUnterminatedLinesEndSilently) {
    for (const auto& line : invalid_utf8_lines()) {
        Client c(socket_);
        ASSERT_TRUE(c.send(line));
        std::string received;
        EXPECT_TRUE(c.closed(30000ms, &received)) << testing::PrintToString(line);
        EXPECT_EQ(received, "");
    }
    // A request without its line feed, then the end of input: nothing back.
    Client d(socket_);
    ASSERT_TRUE(d.send(R"({"cmd":"status"})"));
    d.shutdown_write();
    std::string received;
    EXPECT_TRUE(d.closed(30000ms, &received));
    EXPECT_EQ(received, "");
    // A complete line followed by a cut one: the first is answered.
    Client e(socket_);
    ASSERT_TRUE(e.send("{\"cmd\":\"status\"}\n{\"cmd\":"));
    e.shutdown_write();
    EXPECT_TRUE(e.closed(30000ms, &received));
    EXPECT_EQ(received, kIdleStatus + "\n");
}

TEST_F(Served, SeveralRequestsInOneWriteAnsweredInOrder) {
    Client c(socket_);
    ASSERT_TRUE(c.send(kSeveralRequests));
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
    EXPECT_EQ(ask(R"({"cmd":"status"})"), kIdleStatus);
    // Answered while the other two are still held, not once their line timeout closed them.
    EXPECT_FALSE(silent.closed(1ms));
    EXPECT_FALSE(half.closed(1ms));
    // The waiting ones are still served when they speak.
    ASSERT_TRUE(half.send("tus\"}\n"));
    EXPECT_EQ(half.line(), kIdleStatus);
    ASSERT_TRUE(silent.send("{\"cmd\":\"status\"}\n"));
    EXPECT_EQ(silent.line(), kIdleStatus);
}

TEST_F(Served, SecondServerOnThePathFailsAndTheFirstServesOn) {
    auto second = start(kBin);
    EXPECT_EQ(second->wait(30000ms), 1);
    expect_error_line(second->err(), "Address already in use (os error 98)");
    EXPECT_EQ(ask(R"({"cmd":"status"})"), kIdleStatus);
    EXPECT_TRUE(fs::exists(socket_));
}

TEST_F(Served, CtrlCStopsAndRemovesTheSocket) {
    Client open(socket_);  // an open connection does not hold the stop up
    server_->signal(SIGINT);
    EXPECT_EQ(server_->wait(30000ms), 0) << server_->err();
    EXPECT_FALSE(fs::exists(socket_));
    EXPECT_THAT(server_->err(), testing::Not(HasSubstr("error")));
}

TEST_F(Served, FewDescriptorsDoNotEndTheService) {
    // Restart the server with few descriptors, then open more connections than it can take in: it keeps its
    // descriptors in reserve and closes what it cannot keep.
    server_->signal(SIGINT);
    ASSERT_EQ(server_->wait(30000ms), 0);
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
    for (const auto give_up = Clock::now() + 30s; !reply && Clock::now() < give_up;) {
        Client c(socket_);
        if (c.send("{\"cmd\":\"status\"}\n")) reply = c.line(5000ms);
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
    ASSERT_EQ(server_->wait(30000ms), 0);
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
        ::close(ask_pipe[1]);  // the asks end when the test closes its end
        ::close(report_pipe[0]);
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
        int count = static_cast<int>(fds.size());
        char go;
        if (::write(report_pipe[1], &count, sizeof count) != sizeof count) ::_exit(4);
        while (::read(ask_pipe[0], &go, 1) == 1) {  // until the test closes its end
            count = still_open();
            if (::write(report_pipe[1], &count, sizeof count) != sizeof count) ::_exit(4);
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
    // A player turned away sees the connection closed, not a slow answer: the patience only leaves room for a
    // loaded machine working through the flood's backlog under the sanitizers.
    for (int i = 0; i < 20; ++i) {
        Client c(socket_);
        ASSERT_TRUE(c.send("{\"cmd\":\"status\"}\n"));
        EXPECT_EQ(c.line(), kIdleStatus) << "request " << i;
    }
    // Descriptors stay in reserve under the limit.
    std::size_t descriptors = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/" + std::to_string(server_->pid()) + "/fd"))
        ++descriptors;
    EXPECT_LT(descriptors, 1024u - 64u);

    // No more than the per-user cap is kept, and those go when their line does not come.
    ASSERT_EQ(::write(ask_pipe[1], "x", 1), 1);
    EXPECT_LE(report(), 8);
    int kept = -1;
    for (const auto give_up = Clock::now() + 30s; kept != 0 && Clock::now() < give_up;) {
        std::this_thread::sleep_for(200ms);
        ASSERT_EQ(::write(ask_pipe[1], "x", 1), 1);
        kept = report();
    }
    EXPECT_EQ(kept, 0);
    ::close(ask_pipe[1]);

    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(report_pipe[0]);
    EXPECT_TRUE(server_->running());
}

TEST_F(Served, StaleSocketIsReplacedButNotOtherFiles) {
    server_->signal(SIGINT);
    ASSERT_EQ(server_->wait(30000ms), 0);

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
    ASSERT_EQ(server_->wait(30000ms), 0);

    // A file that is no socket stays, and the server fails.
    { std::ofstream(socket_) << "keep me"; }
    server_ = start(kBin);
    EXPECT_EQ(server_->wait(30000ms), 1);
    expect_error_line(server_->err(), "Address already in use (os error 98)");
    EXPECT_EQ(slurp(socket_), "keep me");
}

// ---------------------------------------------------------------- idle stop

TEST_F(Served, IdleStopAfterTheShortenedLimitOnlyInTheTestBuild) {
    const std::map<std::string, std::string> quick = {{"VARKOLIN_LAN_TEST_IDLE", "100:2"}};

    // The shipped program ignores the test setting: still serving well after the short limit.
    server_->signal(SIGINT);
    ASSERT_EQ(server_->wait(30000ms), 0);
    server_ = start(kBin, quick);
    ASSERT_TRUE(Client(socket_).connected());
    EXPECT_EQ(server_->wait(3500ms), std::nullopt);
    EXPECT_EQ(ask(R"({"cmd":"status"})"), kIdleStatus);
    server_->signal(SIGINT);
    ASSERT_EQ(server_->wait(30000ms), 0);

    // The test build stops by itself, an open silent connection notwithstanding.
    server_ = start(kTestBuild, quick);
    Client silent(socket_);
    ASSERT_TRUE(silent.connected());
    const auto started = Clock::now();
    EXPECT_EQ(server_->wait(30000ms), 0) << server_->err();
    EXPECT_GE(Clock::now() - started, 1000ms);
    EXPECT_THAT(server_->err(), HasSubstr("idle, stopping"));
    EXPECT_FALSE(fs::exists(socket_));
}

TEST_F(Served, RequestsKeepTheTestBuildFromItsIdleStop) {
    server_->signal(SIGINT);
    ASSERT_EQ(server_->wait(30000ms), 0);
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
    EXPECT_EQ(server_->wait(30000ms), 0);
    EXPECT_THAT(server_->err(), HasSubstr("idle, stopping"));
}
