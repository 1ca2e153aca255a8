// Black-box tests of varkolin-lan.exe `run` over its named pipe: the control protocol, the line cap and deadline,
// the pipe's name held by one server, the idle stop of the test build.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "control_cases.hpp"
#include "windows_harness.hpp"

using namespace harness;
using namespace control_cases;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

const std::string kBin = host_path(VARKOLIN_LAN_BIN);
const std::string kTestBuild = host_path(VARKOLIN_LAN_TESTBUILD_BIN);

// One `run` of the program on a pipe name of the test's own.
class Piped : public testing::Test {
protected:
    void SetUp() override { serve(kBin); }

    // A server on a pipe name of its own: one that was ended may hold its old name for a moment.
    void serve(const std::string& bin, std::map<std::string, std::string> env = {}) {
        server_.reset();
        pipe_ = test_pipe_name();
        env["VARKOLIN_LAN_PIPE"] = pipe_;
        server_ = std::make_unique<Program>(bin, std::vector<std::string>{"run"}, dir_.path, env);
        ASSERT_TRUE(server_->started());
        PipeClient probe(pipe_);
        ASSERT_TRUE(probe.connected()) << probe.last_error() << " " << server_->err();
    }

    // Sends one line on a fresh connection and gives the reply.
    std::string ask(const std::string& line) {
        PipeClient c(pipe_);
        EXPECT_TRUE(c.send(line + "\n"));
        return c.line().value_or("<no reply>");
    }

    TempDir dir_;
    std::string pipe_;
    std::unique_ptr<Program> server_;
};

}  // namespace

TEST_F(Piped, StatusInEveryForm) {
    EXPECT_EQ(ask(R"({"cmd":"status"})"), kIdleStatus);
    EXPECT_EQ(ask(R"({"extra":[1,2],"cmd":"disconnect"})"), kIdleStatus);
    EXPECT_EQ(ask(R"(  ["status"]  )"), kIdleStatus);
}

TEST_F(Piped, ProductionBuildRefusesRelaysOnThisMachine) {
    const std::string line = R"({"cmd":"connect","lobbyId":9,"address":"10.77.0.2","ticket":"v1.t","lobbyKey":"AAAA",)"
                             R"("relay":{"udp":{"host":"127.0.0.1","port":9000},"ws":"ws://localhost:9001/"}})";
    const auto reply = nlohmann::json::parse(ask(line));
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["error"], "relay host not allowed: 127.0.0.1");
}

TEST_F(Piped, ConnectAndRefreshRefusalsCarryTheEnginesText) {
    serve(kTestBuild);
    PipeClient c(pipe_);
    expect_error_replies(c, engine_refusals(), true);
}

// The program's folder holds no wintun.dll: a valid connect is taken and its status says which library could not
// be loaded; the next connect tries again from the start.
TEST_F(Piped, ConnectWithoutWintunShowsTheLoadersErrorInTheStatus) {
    serve(kTestBuild);
    const std::string line = connect_line("10.77.0.2", R"({"udp":{"host":"127.0.0.1","port":9}})", "v1.t", kKey);
    const std::string wintun = (fs::path(kTestBuild).parent_path() / "wintun.dll").string();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto reply = nlohmann::json::parse(ask(line));
        EXPECT_EQ(reply["ok"], true) << reply.dump();
        EXPECT_EQ(reply["status"]["state"], "error") << reply.dump();
        EXPECT_THAT(reply["status"]["error"].get<std::string>(),
                    StartsWith("adapter: loading " + wintun + ": LoadLibraryExW failed: "))
            << reply.dump();
    }
}

TEST_F(Piped, UnreadableLinesAreAnsweredAndTheConnectionGoesOn) {
    PipeClient c(pipe_);
    expect_error_replies(c, unreadable_lines(), false);
    ASSERT_TRUE(c.send("{\"cmd\":\"status\"}\n"));
    EXPECT_EQ(c.line(), kIdleStatus);
}

TEST_F(Piped, LineSizeLimit) {
    // 16383 bytes and the line feed: read and answered, and the connection reads on.
    std::string at_limit = R"({"cmd":"status"})";
    at_limit.resize(16383, ' ');
    PipeClient a(pipe_);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(a.send(at_limit + "\n"));
        EXPECT_EQ(a.line(), kIdleStatus);
    }
    // One byte more: the connection ends without a reply; so does a long line without any line feed.
    PipeClient b(pipe_);
    ASSERT_TRUE(b.send(at_limit + " \n"));
    EXPECT_TRUE(b.ends_silently());
    PipeClient c(pipe_);
    c.send(std::string(40000, ' '));
    EXPECT_TRUE(c.ends_silently());
}

TEST_F(Piped, InvalidUtf8EndsTheConnectionSilently) {
    for (const auto& line : invalid_utf8_lines()) {
        PipeClient c(pipe_);
        ASSERT_TRUE(c.send(line));
        EXPECT_TRUE(c.ends_silently()) << testing::PrintToString(line);
    }
}

TEST_F(Piped, SeveralRequestsInOneWriteAnsweredInOrder) {
    PipeClient c(pipe_);
    ASSERT_TRUE(c.send(kSeveralRequests));
    EXPECT_EQ(c.line(), kIdleStatus);
    EXPECT_THAT(c.line().value_or(""), HasSubstr(R"("error":"bad request: unknown variant `nope`)"));
    EXPECT_THAT(c.line().value_or(""), HasSubstr(R"("error":"bad request: syntax error)"));
    EXPECT_EQ(c.line(), kIdleStatus);
    EXPECT_THAT(c.line().value_or(""), StartsWith(R"({"error":"not connected to a lobby","ok":false,)"));
    EXPECT_EQ(c.line(200ms), std::nullopt);  // nothing more
}

TEST_F(Piped, SilentConnectionsDoNotBlockOthers) {
    PipeClient silent(pipe_);
    PipeClient half(pipe_);
    ASSERT_TRUE(half.send(R"({"cmd":"sta)"));
    EXPECT_EQ(ask(R"({"cmd":"status"})"), kIdleStatus);
    // The waiting ones are still served when they speak.
    ASSERT_TRUE(half.send("tus\"}\n"));
    EXPECT_EQ(half.line(), kIdleStatus);
    ASSERT_TRUE(silent.send("{\"cmd\":\"status\"}\n"));
    EXPECT_EQ(silent.line(), kIdleStatus);
}

TEST_F(Piped, LineThatDoesNotComeWholeInTimeEndsTheConnection) {
    serve(kTestBuild, {{"VARKOLIN_LAN_TEST_LINE_MS", "300"}});
    PipeClient c(pipe_);
    ASSERT_TRUE(c.send(R"({"cmd":"sta)"));
    EXPECT_TRUE(c.ends_silently());
    EXPECT_EQ(ask(R"({"cmd":"status"})"), kIdleStatus);
}

TEST_F(Piped, SecondServerOnTheNameFailsAndTheFirstServesOn) {
    if (under_wine()) GTEST_SKIP() << "wine lets a second server create a first pipe instance of a name in use";
    Program second(kBin, {"run"}, dir_.path, {{"VARKOLIN_LAN_PIPE", pipe_}});
    EXPECT_EQ(second.wait(), 1u);
    EXPECT_THAT(second.err(), HasSubstr("error: "));
    EXPECT_THAT(second.err(), HasSubstr("(os error 5)"));  // access denied: the name is taken
    EXPECT_EQ(ask(R"({"cmd":"status"})"), kIdleStatus);
}

TEST_F(Piped, TestBuildStopsWhenIdleAndRequestsHoldItOff) {
    serve(kTestBuild, {{"VARKOLIN_LAN_TEST_IDLE", "100:2"}});
    PipeClient c(pipe_);
    // A request line every 0.5 s (unreadable ones count too) for 4 s: longer than the limit.
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(c.send(i % 2 ? "{\"cmd\":\"status\"}\n" : "junk\n"));
        ASSERT_TRUE(c.line()) << i;
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_TRUE(server_->running());
    // Then silence, with the connection still open: it stops by itself.
    EXPECT_EQ(server_->wait(), 0u) << server_->err();
    EXPECT_THAT(server_->err(), HasSubstr("idle, stopping"));
}
