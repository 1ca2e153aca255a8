// The feed's stream rules without I/O: cutting, block reading and the summary part of the alert rule.
#include "live.hpp"

#include <gtest/gtest.h>

using namespace varkolin::desktop;
using json = nlohmann::ordered_json;

namespace {

std::vector<std::string> cut_in_pieces(const std::string& stream, std::size_t piece, std::size_t limit = 1 << 20) {
    EventStreamCutter cutter(limit);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < stream.size(); i += piece) {
        for (auto& b : cutter.append(std::string_view(stream).substr(i, piece))) out.push_back(b);
    }
    return out;
}

TEST(EventStreamCutter, CutsAtBlankLinesOfAnyLineEndHoweverThePiecesFall) {
    struct Case {
        std::string stream;
        std::vector<std::string> blocks;
    };
    const std::vector<Case> cases = {
        {"event: summary\ndata: {}\n\n", {"event: summary\ndata: {}"}},
        {"a\n\nb\n\nc", {"a", "b"}},  // the unfinished "c" waits
        {"a\n\n\n\nb\n\n", {"a", "", "b"}},
        {"a\n\n\nb\n\n", {"a", "\nb"}},
        // CR LF and CR end lines as LF does, in any mix, however the pieces fall.
        {"x\r\n\r\ny\r\n\r\n", {"x", "y"}},
        {"x\r\n\ny\n\r\n", {"x", "y"}},
        {"a\r\rb\r\r", {"a", "b"}},
        {"a\r\r\nb\n\r", {"a", "b"}},
        {"a\rb\r\n\r\n", {"a\nb"}},
        {": ka\n\nevent: summary\r\ndata: 1\r\n\n", {": ka", "event: summary\ndata: 1"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        for (std::size_t piece :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, c.stream.size() + 1}) {
            EXPECT_EQ(cut_in_pieces(c.stream, piece), c.blocks)
                << testing::PrintToString(c.stream) << " in pieces of " << piece;
        }
    }
}

TEST(EventStreamCutter, PairSplitAcrossPiecesAndManyEventsInOnePiece) {
    EventStreamCutter cutter(1024);
    EXPECT_TRUE(cutter.append("data: 1\n").empty());
    EXPECT_EQ(cutter.append("\ndata: 2\n\ndata: 3\n\ndata"),
              (std::vector<std::string>{"data: 1", "data: 2", "data: 3"}));
    EXPECT_EQ(cutter.append(": 4\n\n"), std::vector<std::string>{"data: 4"});
}

TEST(EventStreamCutter, UnfinishedBlockPastTheLimitOverflows) {
    EventStreamCutter cutter(16);
    // Whole blocks of any size pass as long as what stays behind fits.
    EXPECT_EQ(cutter.append(std::string(40, 'x') + "\n\n0123456789abcdef").size(), 1u);
    EXPECT_FALSE(cutter.overflowed());
    EXPECT_TRUE(cutter.append("g").empty());
    EXPECT_TRUE(cutter.overflowed());
    // Nothing more comes out of an overflowed stream, even a boundary.
    EXPECT_TRUE(cutter.append("\n\nevent: summary\ndata: {}\n\n").empty());
    cutter.reset();
    EXPECT_EQ(cutter.append("a\n\n"), std::vector<std::string>{"a"});
}

TEST(SummaryBlock, ReadsEventNameAndDataLinesByTheRules) {
    struct Case {
        std::string block;
        std::optional<std::string> json_text;  // the parsed value, dumped; none: dropped
    };
    const std::vector<Case> cases = {
        {"event: summary\ndata: {\"a\":1}", R"({"a":1})"},
        {"event:summary\ndata:{\"a\":1}", R"({"a":1})"},
        {"event: summary\ndata: {\ndata: }", "{}"},      // data lines joined by a line feed
        {"event:   summary  \ndata:    [1]   ", "[1]"},  // blanks around the name, after the data colon
        {"event: summary\r\ndata: 5\r", "5"},
        {"event:\xE2\x80\x83summary\xE3\x80\x80\ndata:\xC2\xA0true", "true"},  // Unicode white space
        {"id: 7\nretry: 10\n: comment\nevent: summary\ndata: null", "null"},
        {"event: other\nevent: summary\ndata: 1", "1"},  // the last event line wins
        {"event: summary\nevent: other\ndata: 1", std::nullopt},
        {"data: {}", std::nullopt},                  // name "message"
        {"Event: summary\ndata: {}", std::nullopt},  // prefixes are lower case
        {"event: summary\nData: {}", std::nullopt},
        {"event: summary", std::nullopt},                                                        // no data lines
        {"event: summary\ndata: {", std::nullopt},                                               // not JSON
        {"event: summary\ndata: {\"a\":\"\xFF\"}", std::nullopt},                                // not UTF-8
        {"event: summary\ndata: " + std::string(65, '[') + std::string(65, ']'), std::nullopt},  // too deep
        {"event: summary\ndata: " + std::string(20, '[') + std::string(20, ']'),
         std::string(20, '[') + std::string(20, ']')},
    };
    for (const auto& c : cases) {
        auto v = parse_summary_block(c.block);
        if (c.json_text) {
            ASSERT_TRUE(v) << testing::PrintToString(c.block);
            EXPECT_EQ(v->dump(), *c.json_text) << testing::PrintToString(c.block);
        } else {
            EXPECT_FALSE(v) << testing::PrintToString(c.block) << " gave " << v->dump();
        }
    }
    // Key order is kept for the interface.
    EXPECT_EQ(parse_summary_block("event: summary\ndata: {\"z\":1,\"a\":2}")->dump(), R"({"z":1,"a":2})");
}

TEST(AlertRule, ANewerUnreadTimeAfterTheFirstSummary) {
    struct Case {
        bool seen;
        const char* before;  // null: none
        const char* now;     // null: none
        bool alert;
    };
    const char* t1 = "2026-03-01T10:00:00.000Z";
    const char* t2 = "2026-03-01T10:00:05.000Z";
    const Case cases[] = {
        {false, nullptr, t1, false},  // the task's first summary never alerts
        {false, t1, t2, false},
        {true, nullptr, t1, true},  // none before, any value now
        {true, t1, t2, true},
        {true, t2, t1, false},
        {true, t1, t1, false},  // equal is not later
        {true, t1, nullptr, false},
        {true, "abc", "abcd", true},       // a longer text that begins with the other is later
        {true, "\x7F", "\xC3\x80", true},  // bytes compare unsigned
    };
    auto text = [](const char* p) { return p ? std::optional<std::string>(p) : std::nullopt; };
    for (const auto& c : cases) {
        LastUnread before;
        before.seen = c.seen;
        before.value = text(c.before);
        EXPECT_EQ(unread_advanced(before, text(c.now)), c.alert)
            << c.seen << " " << (c.before ? c.before : "none") << " -> " << (c.now ? c.now : "none");
    }
}

}  // namespace
