// The control protocol's cases as a client sees them over the service's endpoint, shared by the Linux socket
// tests and the Windows pipe tests: the idle reply, the engine's refusals and the unreadable lines.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace control_cases {

// The program's usage line on standard error.
inline const std::string kUsage =
    "usage: varkolin-lan install | uninstall | service | run | version | peer \xE2\x80\xA6 | probe \xE2\x80\xA6\n";

inline const std::string kIdleStatus =
    R"({"ok":true,"status":{"address":null,"dropped":0,"error":null,"lobbyId":null,"received":0,"rttMs":null,)"
    R"("sent":0,"state":"idle","transport":null,"version":"0.2.0"}})";
inline const std::string kKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";  // 32 zero bytes

struct Case {
    std::string line;
    std::string error;  // the whole error text, or its start for unreadable lines
};

inline std::string connect_line(const std::string& address, const std::string& relay, const std::string& ticket,
                                const std::string& key) {
    return R"({"cmd":"connect","lobbyId":9,"address":")" + address + R"(","ticket":")" + ticket + R"(","lobbyKey":")" +
           key + R"(","relay":)" + relay + "}";
}

// Requests the engine refuses in a test build (whose relays may be on this machine), with the whole error.
inline std::vector<Case> engine_refusals() {
    const std::string udp = R"({"udp":{"host":"127.0.0.1","port":9000}})";
    return {
        {connect_line("10.77.0.02", udp, "v1.t", kKey), "address is not an IPv4 address: invalid IPv4 address syntax"},
        {connect_line("10.77.1.2", udp, "v1.t", kKey),
         "address must be inside 10.77.0.1\xE2\x80\x93"
         "254"},
        {connect_line("10.77.0.255", udp, "v1.t", kKey),
         "address must be inside 10.77.0.1\xE2\x80\x93"
         "254"},
        {connect_line("10.77.0.2", "{}", "v1.t", kKey), "no relay endpoint"},
        {connect_line("10.77.0.2", R"({"ws":null,"udp":null})", "v1.t", kKey), "no relay endpoint"},
        {connect_line("10.77.0.2", R"({"udp":{"host":"LOCALHOST","port":9000}})", "v1.t", kKey),
         "relay host not allowed: LOCALHOST"},
        {connect_line("10.77.0.2", R"({"udp":{"host":"localhost","port":0}})", "v1.t", kKey),
         "relay host not allowed: localhost"},
        {connect_line("10.77.0.2", R"({"ws":"WS://localhost:1/"})", "v1.t", kKey),
         "relay WebSocket not allowed: WS://localhost:1/"},
        {connect_line("10.77.0.2", udp, "v2.t", kKey), "malformed ticket"},
        {connect_line("10.77.0.2", udp, "v1.t", "@@@@"), "lobby key is not base64: invalid base64 text"},
        {connect_line("10.77.0.2", udp, "v1.t", "AAAA"), "lobby key must be 32 bytes, got 3"},
        {R"({"cmd":"refresh","ticket":"v1.t"})", "not connected to a lobby"},
        {R"({"cmd":"refresh","ticket":"t"})", "malformed ticket"},
    };
}

// Lines that are no request: each is answered with an error starting so, and the connection goes on.
inline std::vector<Case> unreadable_lines() {
    return {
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
}

// Lines that end the connection without a reply: invalid UTF-8.
inline std::vector<std::string> invalid_utf8_lines() {
    return {
        "{\"cmd\":\"status\",\"x\":\"\xFF\"}\n",
        "{\"cmd\":\"status\",\"x\":\"\xC0\xAF\"}\n",
        "\xED\xA0\x80\n",
    };
}

// Several requests in one write, and the start of each reply in order.
inline const std::string kSeveralRequests =
    "{\"cmd\":\"status\"}\r\n{\"cmd\":\"nope\"}\n\n[\"disconnect\"]\n{\"cmd\":\"refresh\",\"ticket\":\"v1.a\"}\n";

// Sends each case's line on the one connection `client` (the platform's: send(text) and line() giving an optional
// line) and checks its error reply: the whole text (`whole`) or its start; a refused line changes nothing.
template <class Client>
void expect_error_replies(Client& client, const std::vector<Case>& cases, bool whole) {
    for (const auto& k : cases) {
        ASSERT_TRUE(client.send(k.line + "\n"));
        const auto reply = client.line();
        ASSERT_TRUE(reply) << k.line;
        const nlohmann::json json = nlohmann::json::parse(std::string(*reply));
        EXPECT_EQ(json["ok"], false) << *reply;
        if (whole)
            EXPECT_EQ(json["error"], k.error) << *reply;
        else
            EXPECT_THAT(json["error"].get<std::string>(), testing::StartsWith(k.error)) << k.line;
        EXPECT_EQ(json["status"]["state"], "idle") << *reply;
    }
}

}  // namespace control_cases
