#include "capability.hpp"

#include <gtest/gtest.h>

using namespace varkolin::desktop;

TEST(Capabilities, WindowsMayCallOnlyTheirGrantedShellCommands) {
    const auto caps = Capabilities::standard();
    struct Case {
        const char* window;
        const char* command;
        bool allowed;
    };
    const Case cases[] = {
        {"main", "plugin:window|start_dragging", true},
        {"main", "plugin:window|minimize", true},
        {"main", "plugin:window|toggle_maximize", true},
        {"main", "plugin:window|close", true},
        {"main", "plugin:window|is_maximized", true},
        {"main", "plugin:opener|open_url", true},
        {"main", "plugin:updater|download_and_install", true},
        {"main", "plugin:deep-link|get_current", true},
        {"main", "plugin:process|restart", true},
        {"main", "plugin:process|exit", false},
        {"main", "plugin:window|set_size", false},
        {"main", "plugin:window|start_dragging ", false},
        {"main", "plugin:Window|minimize", false},
        {"popup", "plugin:event|listen", true},
        {"popup", "plugin:event|unlisten", true},
        {"popup", "plugin:event|emit", true},
        {"popup", "plugin:event|emit_to", true},
        {"popup", "plugin:window|minimize", false},
        {"popup", "plugin:window|start_dragging", false},
        {"popup", "plugin:opener|open_url", false},
        {"popup", "plugin:process|restart", false},
        {"popup", "plugin:deep-link|get_current", false},
        {"other", "plugin:event|listen", false},
        {"", "plugin:event|listen", false},
    };
    for (const auto& c : cases) EXPECT_EQ(caps.allows(c.window, c.command), c.allowed) << c.window << " " << c.command;
}

TEST(Capabilities, OpenerScopesAllowOnlyTheInterfacesSchemesFromTheMainWindow) {
    const auto caps = Capabilities::standard();
    struct Case {
        const char* window;
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"main", "https://varkolin.ir/shop", true},
        {"main", "http://example.com/", true},
        {"main", "mailto:support@varkolin.ir", true},
        {"main", "tel:+982100000000", true},
        {"main", "ts3server://voice.example?port=9987", true},
        {"main", "file:///etc/passwd", false},
        {"main", "javascript:alert(1)", false},
        {"main", "varkolin://open?link=/x", false},
        {"main", "https:/x", false},
        {"main", "", false},
        {"popup", "ts3server://voice.example", false},
        {"popup", "https://varkolin.ir/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(caps.allows_url(c.window, c.url), c.allowed) << c.window << " " << c.url;
}

TEST(Capabilities, GlobMatchesRunsOfAnyCharacters) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    const Case cases[] = {
        {"http://*", "http://", true},   {"http://*", "http:/", false},  {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},      {"a*b*c", "abcbc", true},       {"*", "", true},
        {"", "", true},                  {"", "x", false},               {"tel:*", "TEL:1", false},
        {"*x", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaay", false},
    };
    for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}
