#include "control_protocol.hpp"
#include "control_server.hpp"
#include "status_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace varkolin::lan;

namespace {

const std::string kConnectRequest =
    R"({"cmd":"connect","lobbyId":7,"address":"10.77.0.2","ticket":"v1.t","lobbyKey":"k=","relay":)"
    R"({"ws":"ws://127.0.0.1:9/r","udp":{"host":"localhost","port":9000}}})";

std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    while (n--) out += s;
    return out;
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

TEST(ParseRequest, ReadsEachVariantInObjectAndArrayForm) {
    struct Case {
        std::string line;
        std::size_t variant;
    };
    const Case cases[] = {
        {R"({"cmd":"status"})", 0},
        {R"({"cmd":"status","extra":1})", 0},
        {R"({"extra":[1,2],"cmd":"disconnect"})", 3},
        {R"({"ticket":"v1.x","cmd":"refresh"})", 1 + 1},
        {R"( { "cmd" :	"status" } )", 0},  // blank, tab and carriage return between tokens
        {"{\r\"cmd\":\"status\"}", 0},
        {R"({"cmd":"status","ticket":5,"lobbyId":-1})", 0},  // fields of other variants are unknown keys here
        {R"({"cmd":"status","x":1,"x":2})", 0},              // duplicate unknown keys are skipped too
        {R"(["status"])", 0},
        {R"(["disconnect"])", 3},
        {R"(["refresh","v1.x"])", 2},
        {R"(["connect",1,"10.77.0.2","v1.t","k=",{}])", 1},
        {kConnectRequest, 1},
    };
    for (const auto& c : cases) {
        auto r = parse_request(c.line);
        ASSERT_TRUE(r.ok()) << c.line << " -> " << r.error().full();
        EXPECT_EQ(r->index(), c.variant) << c.line;
    }
}

TEST(ParseRequest, ConnectFieldsAndRelayForms) {
    auto r = parse_request(kConnectRequest);
    ASSERT_TRUE(r.ok()) << r.error().full();
    const auto& c = std::get<request::Connect>(*r).request;
    EXPECT_EQ(c.lobby_id, 7u);
    EXPECT_EQ(c.address, "10.77.0.2");
    EXPECT_EQ(c.ticket, "v1.t");
    EXPECT_EQ(c.lobby_key, "k=");
    ASSERT_TRUE(c.relay.ws && c.relay.udp);
    EXPECT_EQ(*c.relay.ws, "ws://127.0.0.1:9/r");
    EXPECT_EQ(c.relay.udp->host, "localhost");
    EXPECT_EQ(c.relay.udp->port, 9000);

    struct Case {
        std::string relay;
        bool ws, udp;
        std::uint16_t port;
    };
    const Case relays[] = {
        {"{}", false, false, 0},
        {R"({"ws":null,"udp":null})", false, false, 0},
        {R"({"udp":{"host":"h","port":0,"extra":{"a":1}},"other":[]})", false, true, 0},
        {R"({"udp":{"host":"h","port":65535}})", false, true, 65535},
        {R"({"ws":"wss://x/"})", true, false, 0},
        {R"([null,["h",5]])", false, true, 5},
    };
    for (const auto& c2 : relays) {
        const std::string line = R"({"cmd":"connect","lobbyId":18446744073709551615,"address":"a","ticket":"t",)"
                                 R"("lobbyKey":"k","relay":)" +
                                 c2.relay + "}";
        auto p = parse_request(line);
        ASSERT_TRUE(p.ok()) << line << " -> " << p.error().full();
        const auto& req = std::get<request::Connect>(*p).request;
        EXPECT_EQ(req.lobby_id, 18446744073709551615u);
        EXPECT_EQ(req.relay.ws.has_value(), c2.ws) << c2.relay;
        EXPECT_EQ(req.relay.udp.has_value(), c2.udp) << c2.relay;
        if (req.relay.udp) {
            EXPECT_EQ(req.relay.udp->port, c2.port) << c2.relay;
        }
    }

    auto refresh = parse_request(R"({"cmd":"refresh","ticket":"v1.\u00e9"})");
    ASSERT_TRUE(refresh.ok());
    EXPECT_EQ(std::get<request::Refresh>(*refresh).ticket, "v1.\xC3\xA9");
}

TEST(ParseRequest, RefusesWithTheReadersReason) {
    const std::string head = R"({"cmd":"connect","address":"a","ticket":"t","lobbyKey":"k",)";
    // Errors found while checking a read value are reported where reading stopped: after the whole value,
    // which is the line's end here. Syntax errors give their own position.
    struct Case {
        std::string line;
        std::string error;
    };
    const Case cases[] = {
        // malformed JSON
        {"", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
        {R"({"cmd":"status")",
         "syntax error while parsing object - unexpected end of input; expected '}' at line 1 column 15"},
        {R"({"cmd" "status"})",
         "syntax error while parsing object separator - unexpected string literal; expected ':' at line 1 column 15"},
        {R"({"cmd":"status"} x)", "trailing characters at line 1 column 18"},
        {R"({"cmd":"status","x":1e400})", "number overflow parsing '1e400' at line 1 column 25"},
        {"\xEF\xBB\xBF{\"cmd\":\"status\"}",
         "syntax error while parsing value - unexpected byte order mark at line 1 column 1"},
        {"{\"cmd\":\"st\x01\"}",
         "syntax error while parsing value - invalid string: control character U+0001 (SOH) must be escaped to "
         "\\u0001; last read: '\"st<U+0001>' at line 1 column 11"},
        {R"({"cmd":"status"}{})", "trailing characters at line 1 column 17"},
        // not a request at all
        {"5", "invalid type: integer `5`, expected internally tagged enum Request"},
        {R"("status")", R"(invalid type: string "status", expected internally tagged enum Request)"},
        {"null", "invalid type: null, expected internally tagged enum Request"},
        // the tag
        {"{}", "missing field `cmd`"},
        {"[]", "missing field `cmd`"},
        {R"({"cmd":"STATUS"})",
         "unknown variant `STATUS`, expected one of `status`, `connect`, `refresh`, `disconnect`"},
        {R"({"cmd":"status","cmd":"status"})", "duplicate field `cmd`"},
        {R"({"cmd":1})", "invalid type: integer `1`, expected variant identifier"},
        {R"([true])", "invalid type: boolean `true`, expected variant identifier"},
        // fields
        {R"({"cmd":"refresh"})", "missing field `ticket`"},
        {R"({"cmd":"refresh","ticket":"a","ticket":"b"})", "duplicate field `ticket`"},
        {R"({"cmd":"refresh","ticket":null})", "invalid type: null, expected a string"},
        {head + R"("relay":{}})", "missing field `lobbyId`"},
        {head + R"("lobbyId":-1,"relay":{}})", "invalid value: integer `-1`, expected u64"},
        {head + R"("lobbyId":1.5,"relay":{}})", "invalid type: floating point `1.5`, expected u64"},
        {head + R"("lobbyId":18446744073709551616,"relay":{}})",
         "invalid type: floating point `18446744073709551616`, expected u64"},
        {head + R"("lobbyId":"1","relay":{}})", R"(invalid type: string "1", expected u64)"},
        {head + R"("lobbyId":1})", "missing field `relay`"},
        {head + R"("lobbyId":1,"relay":5})", "invalid type: integer `5`, expected struct RelaySpec"},
        {head + R"("lobbyId":1,"relay":null})", "invalid type: null, expected struct RelaySpec"},
        {head + R"("lobbyId":1,"relay":{"ws":5}})", "invalid type: integer `5`, expected a string"},
        {head + R"("lobbyId":1,"relay":{"udp":"h:1"}})", R"(invalid type: string "h:1", expected struct UdpEndpoint)"},
        {head + R"("lobbyId":1,"relay":{"udp":{"host":"h"}}})", "missing field `port`"},
        {head + R"("lobbyId":1,"relay":{"udp":{"port":1}}})", "missing field `host`"},
        {head + R"("lobbyId":1,"relay":{"udp":{"host":"h","port":65536}}})",
         "invalid value: integer `65536`, expected u16"},
        {head + R"("lobbyId":1,"relay":{"udp":{"host":"h","port":-1}}})", "invalid value: integer `-1`, expected u16"},
        {head + R"("lobbyId":1,"relay":{"ws":null,"ws":null}})", "duplicate field `ws`"},
        {head + R"("lobbyId":1,"relay":{},"address":"b"})", "duplicate field `address`"},
        // the array form: element counts
        {R"(["status",1])", "invalid length 1, expected unit variant Request::Status with 0 elements"},
        {R"(["refresh"])", "invalid length 0, expected struct variant Request::Refresh with 1 element"},
        {R"(["connect",1,"a"])", "invalid length 2, expected struct ConnectRequest with 5 elements"},
        {R"(["connect",1,"a","t","k",[null]])", "invalid length 1, expected struct RelaySpec with 2 elements"},
        {R"(["connect",-1,"a","t","k",{}])", "invalid value: integer `-1`, expected u64"},
    };
    for (const auto& c : cases) {
        auto r = parse_request(c.line);
        ASSERT_FALSE(r.ok()) << c.line;
        const bool positioned = c.error.find(" at line ") != std::string::npos;
        const std::string expected =
            positioned ? c.error : c.error + " at line 1 column " + std::to_string(c.line.size());
        EXPECT_EQ(r.error().full(), expected) << c.line;
    }
}

TEST(ParseRequest, CapsNestingDepthAnywhereInTheLine) {
    // At the cap an ignored value is still read; one level more is refused, however deep the line goes.
    const std::string at_cap = R"({"cmd":"status","x":)" + nested(kMaxRequestDepth - 1) + "}";
    EXPECT_TRUE(parse_request(at_cap).ok());

    for (const std::string& line : {R"({"cmd":"status","x":)" + nested(kMaxRequestDepth) + "}", std::string(16000, '['),
                                    repeat(R"({"a":)", 8000)}) {
        auto r = parse_request(line);
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(r.error().full().starts_with("recursion limit exceeded at line 1 column ")) << r.error().full();
    }
}

TEST(Reply, KeysSortedAndCompact) {
    EXPECT_EQ(ok_reply(LanStatus{}),
              R"({"ok":true,"status":{"address":null,"dropped":0,"error":null,"lobbyId":null,"received":0,)"
              R"("rttMs":null,"sent":0,"state":"idle","transport":null,"version":"0.2.0"}})"
              "\n");

    LanStatus s;
    s.state = LanState::Reconnecting;
    s.lobby_id = 18446744073709551615u;
    s.address = "10.77.0.2";
    s.transport = Transport::Ws;
    s.rtt_ms = 4294967295u;
    s.error = "unreachable: \"x\"\n\xE2\x80\x93";
    s.sent = 1;
    s.received = 2;
    s.dropped = 3;
    EXPECT_EQ(error_reply("bad request: a\tb", s),
              R"({"error":"bad request: a\tb","ok":false,"status":{"address":"10.77.0.2","dropped":3,)"
              R"("error":"unreachable: \"x\"\n)"
              "\xE2\x80\x93"
              R"(","lobbyId":18446744073709551615,"received":2,"rttMs":4294967295,"sent":1,)"
              R"("state":"reconnecting","transport":"ws","version":"0.2.0"}})"
              "\n");

    s.state = LanState::Connected;
    s.transport = Transport::Udp;
    s.error.reset();
    EXPECT_EQ(status_to_json(s),
              R"({"version":"0.2.0","state":"connected","lobbyId":18446744073709551615,"address":"10.77.0.2",)"
              R"("transport":"udp","rttMs":4294967295,"error":null,"sent":1,"received":2,"dropped":3})");

    const std::pair<LanState, const char*> names[] = {
        {LanState::Idle, "idle"}, {LanState::Connecting, "connecting"}, {LanState::Error, "error"}};
    for (const auto& [state, name] : names) {
        LanStatus t;
        t.state = state;
        EXPECT_EQ(status_to_value(t)["state"], name);
    }
}

TEST(LineText, Utf8AndTrimming) {
    const std::pair<std::string, bool> utf8[] = {
        {"", true},
        {"plain {\"cmd\":1}\n", true},
        {"\xD8\xA8\xD8\xA7 \xE2\x80\x93 \xF0\x9F\x98\x80", true},
        {"\x80", false},              // lone continuation byte
        {"\xC3", false},              // cut short
        {"\xC0\xAF", false},          // overlong "/"
        {"\xE0\x80\xAF", false},      // overlong, three bytes
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xFF", false},
    };
    for (const auto& [text, ok] : utf8) EXPECT_EQ(valid_utf8(text), ok) << testing::PrintToString(text);

    const std::pair<std::string, std::string> trims[] = {
        {" \t{\"cmd\":\"status\"}\r\n", "{\"cmd\":\"status\"}"},
        {"\n", ""},
        {"\xC2\xA0x\xE3\x80\x80", "x"},      // no-break space and ideographic space
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // zero-width space is no white space
        {"x \xD8\xA8", "x \xD8\xA8"},        // a multi-byte letter at the end stays
    };
    for (const auto& [in, out] : trims) EXPECT_EQ(trim_line(in), out) << testing::PrintToString(in);
}

// ---------------------------------------------------------------- connection caps
TEST(ControlLimits, CapLeavesTheReserveAndNeverFallsToZero) {
    const ControlLimits limits;  // 64 in all, 64 descriptors in reserve
    struct Case {
        std::uint64_t open_files;
        std::size_t cap;
    } cases[] = {{8192, 64}, {1024, 64}, {100, 36}, {65, 1}, {64, 1}, {10, 1}, {UINT64_MAX, 64}};
    for (const auto& c : cases) EXPECT_EQ(connection_cap(limits, c.open_files), c.cap) << c.open_files;
}

TEST(ControlLimits, CountAdmitsUnderBothCapsAndGivesPlacesBack) {
    ConnectionCount count(5, 2);
    EXPECT_TRUE(count.admit(1000));
    EXPECT_TRUE(count.admit(1000));
    EXPECT_FALSE(count.admit(1000));  // the user's cap
    EXPECT_TRUE(count.admit(0));
    EXPECT_TRUE(count.admit(0));
    EXPECT_TRUE(count.admit(1001));
    EXPECT_FALSE(count.admit(1002));  // the total cap, for a user with nothing open
    EXPECT_EQ(count.open(), 5u);
    count.release(1000);
    EXPECT_FALSE(count.admit(1000) && count.admit(1000));  // one place back, not two
    count.release(0);
    EXPECT_TRUE(count.admit(1002));
    count.release(4242);  // a user with nothing open changes nothing
    EXPECT_EQ(count.open(), 5u);
}

// The client opens a connection per request: its user still counts as present between two of them, within the
// grace, and not at all without one.
TEST(ControlLimits, AUserIsPresentWhileAConnectionIsOpenAndWithinTheGraceAfter) {
    ConnectionCount polling(10, 3, 0, 0, std::chrono::hours(1));
    ConnectionCount strict(10, 3);
    for (ConnectionCount* count : {&polling, &strict}) {
        EXPECT_FALSE(count->present(1000)) << "never connected";
        ASSERT_TRUE(count->admit(1000));
        ASSERT_TRUE(count->admit(1000));
        count->release(1000);
        EXPECT_TRUE(count->present(1000)) << "one still open";
    }
    polling.release(1000);
    strict.release(1000);
    EXPECT_TRUE(polling.present(1000)) << "closed within the grace";
    EXPECT_FALSE(strict.present(1000)) << "no grace";
    EXPECT_FALSE(polling.present(1001));
}

// Past the others' places only root and the lobby connection's owner get in, each up to the per-user cap; before
// that, users with nothing open still get one each of the reserved places.
TEST(ControlLimits, KeptPlacesForRootAndTheOwnerReservedOnesForNewUsers) {
    // 10 places: 4 kept, 2 reserved, 4 for anyone.
    ConnectionCount count(10, 3, 4, 2);
    constexpr UserId kOwner = 1000, kPlayer = 1001, kLate = 1004;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(count.admit(2000, kOwner));
    EXPECT_TRUE(count.admit(2001, kOwner));
    EXPECT_FALSE(count.admit(2001, kOwner));     // the open places are full: no second from the reserved ones
    EXPECT_TRUE(count.admit(kPlayer, kOwner));   // a first, from the reserved ones
    EXPECT_FALSE(count.admit(kPlayer, kOwner));  // one each
    EXPECT_TRUE(count.admit(2002, kOwner));
    EXPECT_FALSE(count.admit(2003, kOwner));  // the reserved places are full too: the rest is kept
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(count.admit(kOwner, kOwner)) << i;
    EXPECT_FALSE(count.admit(kOwner, kOwner));  // the per-user cap holds for the owner too
    EXPECT_TRUE(count.admit(0, kOwner));        // root
    EXPECT_EQ(count.open(), 10u);
    EXPECT_FALSE(count.admit(0, kOwner));  // the total cap holds for root too
    EXPECT_EQ(count.open_of(kOwner), 3u);

    // Once another user owns the lobby connection, that user gets the kept places, and the former owner's count
    // as anybody's: past the others' places.
    count.release(0);
    EXPECT_TRUE(count.admit(kLate, kLate));
    count.release(kOwner);
    EXPECT_FALSE(count.admit(kOwner, kLate));
    count.release(kLate);
    count.release(2000);
    EXPECT_FALSE(count.admit(2003, std::nullopt));  // without an owner the kept places are root's alone
    EXPECT_TRUE(count.admit(0, std::nullopt));
}
