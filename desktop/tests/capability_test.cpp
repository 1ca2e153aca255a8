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
        // The program's own commands: every one for the main window, the popup page's three for the popup.
        {"main", "session_token_get", true},
        {"main", "lan_request", true},
        {"main", "autostart_set", true},
        {"main", "popup_open", true},
        {"popup", "popup_current", true},
        {"popup", "popup_dismiss", true},
        {"popup", "popup_open", true},
        {"popup", "session_token_get", false},
        {"popup", "session_token_set", false},
        {"popup", "lan_request", false},
        {"popup", "lan_install", false},
        {"popup", "autostart_set", false},
        {"popup", "live_snapshot", false},
        {"other", "popup_current", false},
    };
    for (const auto& c : cases) EXPECT_EQ(caps.allows(c.window, c.command), c.allowed) << c.window << " " << c.command;
}

TEST(Capabilities, ProgramCommandsAreTheDispatchersSixteen) {
    const char* known[] = {"session_token_get", "session_token_set", "session_token_clear", "autostart_get",
                           "autostart_set",     "live_snapshot",     "live_set_sound",      "live_set_volume",
                           "sound_preview",     "popup_current",     "popup_dismiss",       "popup_open",
                           "lan_setup",         "lan_install",       "lan_request",         "lan_probe"};
    for (const char* name : known) EXPECT_TRUE(Capabilities::is_program_command(name)) << name;
    for (const char* name : {"Lan_setup", "lan_setup ", "", "plugin:event|listen"})
        EXPECT_FALSE(Capabilities::is_program_command(name)) << name;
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

// What the opener hands to other programs: parsed whole, nothing that could pass for a second argument, and for
// each scheme only what its links need.
TEST(Capabilities, OpenedUrlsAreParsedAndCheckedPerScheme) {
    const auto caps = Capabilities::standard();
    const std::pair<std::string, bool> cases[] = {
        {"https://varkolin.ir/lobby/7?x=1#top", true},
        {"http://example.com", true},
        {"https://steamcommunity.com/groups/varkolin", true},
        {"ts3server://voice.example?port=9987&channel=Lobby%207&password=x", true},
        {"mailto:support@varkolin.ir?subject=Hi&body=Text%20here", true},
        {"mailto:support@varkolin.ir?Subject=Hi", true},
        {"tel:+98-21-0000-0000", true},
        {"https://example.com/\n--new-window", false},
        {"https://example.com/ --new-window", false},
        {"http://\x01", false},
        {"https://example.com/\x7f", false},
        {"https://", false},
        {"http://", false},
        {"https:example.com", false},
        {"https:///path", false},
        {"mailto:a@b.example?attach=/etc/passwd", false},
        {"mailto:a@b.example?subject=x&Attach=/etc/passwd", false},
        {"mailto:a@b.example?cc=other@b.example", false},
        {"mailto:?body=x", false},
        {"mailto:", false},
        {"ts3server://", false},
        {"ts3server:voice.example", false},
        {"tel:", false},
        {"tel:123?x=1", false},
        {"tel:123;phone-context=evil", false},
        {" https://example.com", false},
        {"", false},
        {"HTTPS://example.com", false},
        {"https://exa mple.com", false},
        {"https://example.com/%zz", false},
        {"https://example.com/" + std::string(max_open_url, 'a'), false},
        {"https://example.com/" + std::string(max_open_url - 20, 'a'), true},
    };
    for (const auto& [url, ok] : cases) EXPECT_EQ(caps.allows_url("main", url), ok) << testing::PrintToString(url);
}
