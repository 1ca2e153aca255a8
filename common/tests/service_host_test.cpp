/*
 * Tests the relay host and relay WebSocket URL checks against a given service host. Each case runs
 * twice, with loopback relays allowed and with them refused. It also covers the built-in service
 * host and the loopback test for a service host.
 */
#include "varkolin/service_host.hpp"

#include <gtest/gtest.h>

using varkolin::LoopbackRelays;
using varkolin::relay_host_allowed;
using varkolin::relay_ws_url_allowed;

namespace {

// Every case is checked both ways: a loopback name is taken only where loopback relays are allowed, every other
// answer is the same either way.
bool is_loopback_case(std::string_view text) {
    return text == "localhost" || text == "127.0.0.1" || text.starts_with("ws://localhost:") ||
           text.starts_with("ws://127.0.0.1:");
}

}  // namespace

TEST(RelayHost, UdpHostNames) {
    const std::pair<const char*, bool> cases[] = {
        {"varkolin.ir", true},
        {"www.varkolin.ir", true},
        {"localhost", true},
        {"127.0.0.1", true},
        {"VARKOLIN.ir", false},
        {"Localhost", false},
        {"api.varkolin.ir", false},
        {"varkolin.ir.", false},
        {"evil.varkolin.ir.example", false},
        {"wwwxvarkolin.ir", false},
        {"", false},
        {"127.0.0.2", false},
    };
    for (auto [host, ok] : cases) {
        // With loopback allowed, the table's answer holds as written.
        EXPECT_EQ(relay_host_allowed(host, LoopbackRelays::Allowed, "varkolin.ir"), ok) << host;
        // Refusing loopback flips only loopback names that would pass. "localhost" goes from true
        // to false; "Localhost" is false either way.
        EXPECT_EQ(relay_host_allowed(host, LoopbackRelays::Refused, "varkolin.ir"), ok && !is_loopback_case(host))
            << host;
    }
}

// A wss URL to the service host needs a path slash. Plain ws passes only to a loopback name with a
// port from 1 to 65535. User-info, an empty or junk port, white space and CR/LF all fail.
TEST(RelayHost, WebSocketUrls) {
    const std::pair<const char*, bool> cases[] = {
        {"wss://varkolin.ir/relay", true},
        {"wss://www.varkolin.ir/relay?x=1", true},
        {"ws://127.0.0.1:9000/relay", true},
        {"ws://localhost:9000", true},
        {"ws://localhost:9000?lobby=1", true},
        {"wss://varkolin.ir", false},        // no path slash
        {"WSS://varkolin.ir/relay", false},  // scheme case
        {"ws://varkolin.ir/relay", false},   // plain ws to the service host
        {"wss://varkolin.ir.evil.example/", false},
        {"wss://evil.example/varkolin.ir/", false},
        {"ws://localhost:1@evil.example/", false},  // user-info would point elsewhere
        {"ws://127.0.0.1:80@evil.example/x", false},
        {"ws://localhost:/relay", false},
        {"ws://localhost:9000evil.example/", false},
        {"ws://localhost/relay", false},
        {"ws://localhost:0/relay", false},
        {"ws://localhost:65536/relay", false},
        {"ws://localhost:65535/relay", true},
        {"wss://varkolin.ir/relay x", false},
        {"wss://varkolin.ir/relay\r\nHost: evil", false},
    };
    for (auto [url, ok] : cases) {
        EXPECT_EQ(relay_ws_url_allowed(url, LoopbackRelays::Allowed, "varkolin.ir"), ok) << url;
        EXPECT_EQ(relay_ws_url_allowed(url, LoopbackRelays::Refused, "varkolin.ir"), ok && !is_loopback_case(url))
            << url;
    }
}

// The URL check called without a service host argument is expected to accept the built-in host,
// even with loopback refused.
TEST(RelayHost, BuiltInServiceHostIsUsedByDefault) {
    const std::string host(varkolin::service_host());
    ASSERT_FALSE(host.empty());
    EXPECT_EQ(varkolin::service_origin(), "https://" + host);
    EXPECT_TRUE(relay_ws_url_allowed("wss://" + host + "/relay", LoopbackRelays::Refused));
}

TEST(RelayHost, ServiceHostOnThisMachine) {
    const std::pair<const char*, bool> cases[] = {
        {"localhost:8443", true}, {"localhost", true},          {"127.0.0.1:8443", true},
        {"varkolin.ir", false},   {"localhost.evil.ir", false}, {"127.0.0.10:1", false},
    };
    for (auto [host, loopback] : cases) EXPECT_EQ(varkolin::service_host_is_loopback(host), loopback) << host;
}
