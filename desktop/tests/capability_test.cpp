#include "capability.hpp"

#include <gtest/gtest.h>

using namespace varkolin::desktop;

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
        {"https://example.com/" + std::string(kMaxOpenUrl, 'a'), false},
        {"https://example.com/" + std::string(kMaxOpenUrl - 20, 'a'), true},
    };
    for (const auto& [url, ok] : cases) EXPECT_EQ(caps.allows_url("main", url), ok) << testing::PrintToString(url);
}
