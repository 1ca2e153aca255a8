// The command bridge's portable rules: reading a call, the answer's text, the event script, and the popup's corner.
#include "bridge.hpp"
#include "window.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varkolin;
using namespace varkolin::desktop;
using json = nlohmann::ordered_json;

namespace {

TEST(Bridge, ReadsCallsAndRefusesMalformedOnes) {
    struct Case {
        std::string message;
        // Besides empty meaning read, a non-empty error is the full text the read must fail with.
        std::string error;  // empty: read
        std::string command;
        json args;
    };
    // One level of nesting past kMaxCallDepth.
    const std::string deep =
        "{\"cmd\":\"x\",\"args\":" + std::string(kMaxCallDepth + 1, '[') + std::string(kMaxCallDepth + 1, ']') + "}";
    // The run of 'a's alone reaches kMaxCallBytes, so the whole message is over the limit.
    const std::string too_large = "{\"cmd\":\"x\",\"args\":\"" + std::string(kMaxCallBytes, 'a') + "\"}";
    // Missing args read as an empty object, while an explicit null stays null and any other JSON
    // is kept. A cmd that is not a string, a missing cmd, a top-level array, truncated text and
    // empty text all give the same message.
    const std::vector<Case> cases = {
        {R"({"cmd":"live_snapshot"})", "", "live_snapshot", json::object()},
        {R"({"cmd":"live_set_volume","args":{"volume":3}})", "", "live_set_volume", {{"volume", 3}}},
        {R"({"cmd":"x","args":[1,2]})", "", "x", json::array({1, 2})},
        {R"({"cmd":"x","args":null})", "", "x", nullptr},
        {deep, "the call is nested too deeply", "", nullptr},
        {too_large, "the call is too large", "", nullptr},
        {R"({"cmd":5})", "a call must be a JSON object with a command name", "", nullptr},
        {R"({"args":{}})", "a call must be a JSON object with a command name", "", nullptr},
        {R"(["cmd","x"])", "a call must be a JSON object with a command name", "", nullptr},
        {R"({"cmd":"x")", "a call must be a JSON object with a command name", "", nullptr},
        {"", "a call must be a JSON object with a command name", "", nullptr},
    };
    for (const auto& c : cases) {
        auto call = read_call(c.message);
        const std::string shown = c.message.substr(0, 60);
        if (!c.error.empty()) {
            ASSERT_FALSE(call) << shown;
            EXPECT_EQ(call.error().full(), c.error) << shown;
            continue;
        }
        ASSERT_TRUE(call) << shown << ": " << call.error().full();
        EXPECT_EQ(call->command, c.command) << shown;
        EXPECT_EQ(call->args, c.args) << shown;
    }
    // Exactly at the depth limit is still read.
    const std::string at_limit =
        "{\"cmd\":\"x\",\"args\":" + std::string(kMaxCallDepth, '[') + std::string(kMaxCallDepth, ']') + "}";
    EXPECT_TRUE(read_call(at_limit));
}

TEST(Bridge, AnswerTextShowsOnlyTheOutermostErrorText) {
    // A value is wrapped as {"ok":true,"value":...}. The answer is compared after parsing, so key
    // order and spacing do not matter.
    EXPECT_EQ(json::parse(reply_text(json{{"a", 1}})), json::parse(R"({"ok":true,"value":{"a":1}})"));
    EXPECT_EQ(json::parse(reply_text(json(nullptr))), json::parse(R"({"ok":true,"value":null})"));
    // context() adds an outer text, and only that outer text reaches the answer, so the socket
    // path in the cause stays out of it.
    Error inner = Error("connect to /run/varkolin-lan.sock: permission denied").context("cannot reach the LAN service");
    EXPECT_EQ(json::parse(reply_text(Answer(std::move(inner)))),
              json::parse(R"({"ok":false,"error":"cannot reach the LAN service"})"));
    // Text that is not UTF-8 is replaced, not thrown over.
    EXPECT_EQ(json::parse(reply_text(json(std::string("a\xff")))), json::parse(R"({"ok":true,"value":"a\ufffd"})"));
}

TEST(Bridge, EventScriptCarriesNamesAndPayloadsAsJson) {
    // The call runs only when window.__VARKOLIN__ exists. The name and payload are written as
    // JSON, so they become script string literals.
    EXPECT_EQ(event_script("popup://show", json{{"title", "t"}}),
              R"(window.__VARKOLIN__ && window.__VARKOLIN__._deliver("popup://show", {"title":"t"});)");
    // A name or payload with quotes and a closing parenthesis stays one string literal.
    EXPECT_EQ(event_script("a\");alert(1);(\"", json("x\")")),
              R"js(window.__VARKOLIN__ && window.__VARKOLIN__._deliver("a\");alert(1);(\"", "x\")");)js");
}

TEST(WindowPlace, CornerSitsTheMarginInFromTheWorkAreasBottomRight) {
    struct Case {
        Rect area;
        Point expect;
    };
    // A full screen, a panel along the top and left, a second monitor to the right of the first.
    for (auto [area, expect] : {Case{{0, 0, 1600, 1000}, {1228, 896}}, Case{{48, 27, 1552, 973}, {1228, 896}},
                                Case{{1920, 0, 1280, 1024}, {2828, 920}}}) {
        const Point at = bottom_right_corner(area, 360, 92, 12);
        EXPECT_EQ(at.x, expect.x) << area.x << "," << area.y;
        EXPECT_EQ(at.y, expect.y) << area.x << "," << area.y;
    }
}

}  // namespace
