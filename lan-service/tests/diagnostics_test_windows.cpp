// End to end on Windows: `peer` and `probe` as two varkolin-lan.exe processes, meeting in one lobby through the
// tests' relay on loopback, over UDP and over the plain WebSocket (no UDP address given: the WebSocket from the
// start).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "diagnostics_cases.hpp"
#include "test_relay.hpp"
#include "windows_harness.hpp"

using namespace harness;
using namespace diagnostics_cases;
using test_relay::Behaviour;
using test_relay::TestRelay;

namespace {

const std::string kBin = host_path(VARKOLIN_LAN_BIN);
const std::string kLobbyKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";  // bytes 0 to 31
const std::string kPeerTicket = "v1.windows-peer";
const std::string kProbeTicket = "v1.windows-probe";

enum class Path { Udp, Ws };
// gtest uses this to print the parameter as udp or ws in failure messages.
void PrintTo(Path p, std::ostream* os) { *os << (p == Path::Udp ? "udp" : "ws"); }

class DiagnosticsWindows : public testing::TestWithParam<Path> {
protected:
    // relay_ belongs to the fixture, so each test gets its own relay. Both tickets are mapped to
    // users 1 and 2 before any program starts.
    void SetUp() override {
        relay_.configure([](Behaviour& b) { b.members = {{kPeerTicket, 1}, {kProbeTicket, 2}}; });
    }

    std::unique_ptr<Program> start(const std::string& command, const std::string& address, const std::string& ticket,
                                   const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {command,    "--lobby", "101",   "--address", address,
                                         "--ticket", ticket,    "--key", kLobbyKey};
        // The parameter picks the relay path. Udp passes the relay's loopback UDP port, and Ws
        // passes only the WebSocket URL.
        if (GetParam() == Path::Udp)
            args.insert(args.end(), {"--udp", "127.0.0.1:" + std::to_string(relay_.udp_port())});
        else
            args.insert(args.end(), {"--ws", relay_.ws_url()});
        args.insert(args.end(), more.begin(), more.end());
        auto program = std::make_unique<Program>(kBin, args, dir_.path);
        // This is an EXPECT, so the program is returned even if it failed to start, and later
        // waits report the failure.
        EXPECT_TRUE(program->started());
        return program;
    }

    // These are the transport names that the status JSON and expect_answered_probe use.
    std::string transport() const { return GetParam() == Path::Udp ? "udp" : "ws"; }

    TestRelay relay_;
    TempDir dir_;
};

}  // namespace

TEST_P(DiagnosticsWindows, ProbeAgainstAPeerGetsEveryReplyAndTheUdpEcho) {
    auto member = start("peer", "10.77.0.1", kPeerTicket);
    // This is an ASSERT: the probe is never started until the host is connected over the expected
    // transport.
    ASSERT_TRUE(eventually(
        [&] { return member->out(); },
        std::regex(R"("state":"connected","lobbyId":101,"address":"10\.77\.0\.1","transport":")" + transport() + "\""),
        kCeiling))
        << member->out() << member->err();

    auto probe = start("probe", "10.77.0.2", kProbeTicket, {"--to", "10.77.0.1", "--count", "3"});
    // Here `wait` gives an unsigned exit code, hence 0u.
    EXPECT_EQ(probe->wait(kCeiling), 0u) << probe->out() << probe->err();
    expect_answered_probe(probe->out(), 3, transport());
    EXPECT_THAT(probe->err(), testing::Not(testing::HasSubstr("error")));

    // The peer answered the three pings and the echo, and its status line says so.
    EXPECT_TRUE(eventually([&] { return member->out(); },
                           std::regex("Connected rtt=Some\\(\\d+\\) sent=4 received=4 dropped=0"), kCeiling))
        << member->out();
    // Answering the probe must not end the peer.
    EXPECT_TRUE(member->running()) << member->err();
}

// The name generator makes each test's name end in /Udp or /Ws.
INSTANTIATE_TEST_SUITE_P(Paths, DiagnosticsWindows, testing::Values(Path::Udp, Path::Ws),
                         [](const testing::TestParamInfo<Path>& p) { return p.param == Path::Udp ? "Udp" : "Ws"; });
