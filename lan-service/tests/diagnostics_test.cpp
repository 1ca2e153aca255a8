// End to end: `peer` and `probe` as processes of their own, meeting through the stand-in web service's relay on
// loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>

#include "built_file.hpp"
#include "diagnostics_cases.hpp"
#include "process_harness.hpp"

using namespace harness;
using namespace diagnostics_cases;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Every process that `start` launches runs this one binary, with `peer` or `probe` as its first
// argument.
const std::string kBin = varkolin::test::built_file(VARKOLIN_LAN_BIN);
const std::string kNode = VARKOLIN_NODE;
const fs::path kRepo = VARKOLIN_REPO;

struct Ticket {
    std::string address, ticket, key;
};

// The stand-in with its test control API, on free ports; one for the whole suite, reset before each test.
class Diagnostics : public testing::Test {
protected:
    // The service is started once, with port 0 for both HTTPS and UDP so that the system picks
    // free ports. It then waits up to 30 s for the service to print the ports it actually bound.
    // If that wait fails, ASSERT_TRUE returns early and origin_ and udp_ stay empty.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        standin_ = new Process(
            kNode, {(kRepo / "standin/src/main.js").string(), "--test", "--https-port", "0", "--udp-port", "0"},
            dir_->path);
        std::smatch m;
        // The `[\s\S]*` spans the lines between the two lines of interest, because `.` stops at a
        // newline. Group 1 is the HTTPS origin that the client is pointed at, and group 2 is the
        // relay's UDP port.
        const std::regex ports(
            R"(api, site, events, update: (https://localhost:\d+)[\s\S]*relay udp: +127\.0\.0\.1:(\d+))");
        // `eventually` only says that a match appeared, so the output is searched again below to
        // capture the groups. It is copied into `out` first because the smatch refers into the
        // string it searched.
        ASSERT_TRUE(eventually([] { return standin_->out(); }, ports, 30000ms)) << standin_->err();
        const std::string out = standin_->out();
        ASSERT_TRUE(std::regex_search(out, m, ports));
        origin_ = m[1];
        udp_ = "127.0.0.1:" + m[2].str();
    }
    // The process is deleted before the TempDir it was started in.
    static void TearDownTestSuite() {
        delete standin_;
        delete dir_;
    }
    // The one service is shared by the whole suite, and tests such as SilentRelay change its relay
    // through `ask`. So each test begins with a `reset` request, which must print nothing.
    void SetUp() override { ASSERT_EQ(ask({"reset"}), ""); }

    // Runs the stand-in client and gives its standard output.
    static std::string ask(const std::vector<std::string>& request) {
        std::vector<std::string> args = {(kRepo / "lan-service/tests/standin_client.mjs").string(), origin_};
        args.insert(args.end(), request.begin(), request.end());
        // NODE_EXTRA_CA_CERTS makes Node accept certificates from the test CA, which the HTTPS
        // origin relies on. A nonzero exit is only an EXPECT, so the output is still returned for
        // the caller's own checks.
        Process p(kNode, args, dir_->path, {{{"NODE_EXTRA_CA_CERTS", (kRepo / ".cache/test-ca/ca.crt").string()}}, {}});
        EXPECT_EQ(p.wait(30000ms), 0) << p.err();
        return p.out();
    }
    static Ticket ticket(int user) {
        // The client's output is parsed as JSON, and its lobbyKey field becomes Ticket::key. User
        // 1 is the peer and user 2 the probe in every test below.
        const auto data = nlohmann::json::parse(ask({"ticket", std::to_string(user), "101"}));
        return {data["address"], data["ticket"], data["lobbyKey"]};
    }

    // It launches kBin for lobby 101 with the ticket's address, ticket and key and the relay's UDP
    // address, appending `more` last. It does not wait, so callers wait on the output or the exit
    // code.
    std::unique_ptr<Process> start(const std::string& command, const Ticket& t,
                                   const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {command,  "--lobby", "101", "--address", t.address, "--ticket",
                                         t.ticket, "--key",   t.key, "--udp",     udp_};
        args.insert(args.end(), more.begin(), more.end());
        return std::make_unique<Process>(kBin, args, dir_->path);
    }
    // A peer for user 1, the lobby's host (10.77.0.1), once its relay link is up.
    std::unique_ptr<Process> peer() {
        auto p = start("peer", ticket(1));
        // This is an EXPECT rather than an ASSERT, so a peer that never connects is still
        // returned. The test then goes on and fails at its own checks.
        EXPECT_TRUE(eventually([&] { return p->out(); }, std::regex(R"("state":"connected")"), 30000ms))
            << p->out() << p->err();
        return p;
    }

    static inline TempDir* dir_ = nullptr;
    static inline Process* standin_ = nullptr;
    static inline std::string origin_, udp_;
};

}  // namespace

TEST_F(Diagnostics, ProbeAgainstAPeerGetsEveryReplyAndTheUdpEcho) {
    auto member = peer();
    auto probe = start("probe", ticket(2), {"--to", "10.77.0.1", "--count", "5"});
    EXPECT_EQ(probe->wait(30000ms), 0) << probe->out() << probe->err();

    // The probe's five pings plus its UDP echo are the six packets that the peer's counters must
    // show below.
    expect_answered_probe(probe->out(), 5, "udp");
    EXPECT_THAT(probe->err(), testing::Not(HasSubstr("error")));

    // The peer answered all six and printed each change once.
    EXPECT_TRUE(eventually([&] { return member->out(); },
                           std::regex("Connected rtt=Some\\(\\d+\\) sent=6 received=6 "
                                      "dropped=0"),
                           30000ms))
        << member->out();
    const auto peer_lines = lines_of(member->out());
    // Starting at 2 leaves the first line out of the comparison. From there on, no line may equal
    // the one before it, so a status printed twice in a row fails.
    for (std::size_t i = 2; i < peer_lines.size(); ++i) EXPECT_NE(peer_lines[i], peer_lines[i - 1]);
    // SIGINT is the orderly way out: the peer must exit 0 and log that it leaves lobby 101.
    member->signal(SIGINT);
    EXPECT_EQ(member->wait(30000ms), 0) << member->err();
    EXPECT_THAT(member->err(), HasSubstr("lobby 101: leaving"));
}

TEST_F(Diagnostics, ProbeToAnAbsentMemberTimesOutAndFails) {
    const auto start_time = Clock::now();
    auto probe = start("probe", ticket(2), {"--to", "10.77.0.9", "--count", "3", "--port", "27020"});
    EXPECT_EQ(probe->wait(30000ms), 1) << probe->out() << probe->err();
    const auto took = Clock::now() - start_time;
    EXPECT_GE(took, 5500ms);  // three pings of 1 s plus 0.2 s, then 2 s for the echo

    const auto lines = lines_of(probe->out());
    // There are six lines: the status, one timeout per ping, a blank line, and the summary.
    ASSERT_EQ(lines.size(), 6u) << probe->out();
    EXPECT_THAT(lines[0], MatchesRegex(status_pattern("connected", R"("udp")", "null")));
    EXPECT_EQ(lines[1], "seq=0 timed out");
    EXPECT_EQ(lines[2], "seq=1 timed out");
    EXPECT_EQ(lines[3], "seq=2 timed out");
    EXPECT_EQ(lines[4], "");
    EXPECT_THAT(lines[5],
                MatchesRegex("0/3 ping replies, avg 0\\.00ms \xC2\xB7 UDP :27020 echo: FAILED \xC2\xB7 "
                             "transport Some\\(Udp\\) \xC2\xB7 relay rtt Some\\([0-9]+\\)ms \xC2\xB7 dropped 0"));
    // Anything may come before the last line, which must be a timestamped error ending in a
    // newline.
    EXPECT_THAT(probe->err(), MatchesRegex("[\\s\\S]*\\d\\d:\\d\\d:\\d\\dZ error: probe failed\n"));
}

TEST_F(Diagnostics, ProbeWithoutPingsFailsEvenWhenTheEchoComesBack) {
    auto member = peer();
    auto probe = start("probe", ticket(2), {"--to", "10.77.0.1", "--count", "0"});
    EXPECT_EQ(probe->wait(30000ms), 1) << probe->err();
    const auto lines = lines_of(probe->out());
    // With no pings, only the status, the blank line and the summary remain. The exit code is
    // still 1, even though the echo answered.
    ASSERT_EQ(lines.size(), 3u) << probe->out();
    EXPECT_THAT(lines[2], MatchesRegex("0/0 ping replies, avg 0\\.00ms \xC2\xB7 UDP :27015 echo: ok .*"));
    EXPECT_THAT(probe->err(), HasSubstr("error: probe failed\n"));
}

TEST_F(Diagnostics, SilentRelay) {
    ASSERT_EQ(ask({"relay", R"({"silent":true})"}), "");
    // The probe gives up once the first connection cycle has failed.
    auto probe = start("probe", ticket(2), {"--to", "10.77.0.1"});
    EXPECT_EQ(probe->wait(30000ms), 1) << probe->err();
    // The probe prints only its one status line: the state is reconnecting, with no transport yet.
    EXPECT_THAT(lines_of(probe->out()),
                ElementsAre(MatchesRegex(status_pattern("reconnecting", "null", R"("unreachable: udp: no answer")"))));
    EXPECT_THAT(probe->err(), HasSubstr("error: not connected: Reconnecting Some(\"unreachable: udp: no answer\")\n"));

    // The peer waits for the relay and reports what it sees.
    auto member = start("peer", ticket(1));
    EXPECT_TRUE(eventually(
        [&] { return member->out(); },
        std::regex(R"("state":"reconnecting"[\s\S]*\nReconnecting rtt=None sent=0 received=0 dropped=0\n)"), 30000ms))
        << member->out();
    // Unlike the probe, the peer is still running after the relay stays silent, and SIGINT ends it
    // with exit code 0.
    EXPECT_TRUE(member->running());
    member->signal(SIGINT);
    EXPECT_EQ(member->wait(30000ms), 0) << member->err();
}

TEST_F(Diagnostics, RefusingRelay) {
    ASSERT_EQ(ask({"relay", R"({"refuseCode":3})"}), "");
    auto probe = start("probe", ticket(2), {"--to", "10.77.0.1"});
    EXPECT_EQ(probe->wait(30000ms), 1) << probe->err();
    // The refusal is expected to end in state error with "revoked" and no transport.
    EXPECT_THAT(lines_of(probe->out()), ElementsAre(MatchesRegex(status_pattern("error", "null", R"("revoked")"))));
    EXPECT_THAT(probe->err(), HasSubstr("error: not connected: Error Some(\"revoked\")\n"));

    auto member = start("peer", ticket(1));
    // Unlike under a silent relay, the peer also gives up here and exits 1.
    EXPECT_EQ(member->wait(30000ms), 1) << member->err();
    EXPECT_THAT(lines_of(member->out()), ElementsAre(MatchesRegex(status_pattern("error", "null", R"("revoked")"))));
    EXPECT_THAT(member->err(), MatchesRegex("[\\s\\S]*\\d\\d:\\d\\d:\\d\\dZ error: not connected\n"));
}
