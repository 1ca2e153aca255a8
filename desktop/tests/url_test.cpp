// The URLs the client accepts from outside, in one table: what the opener may hand to another program from the
// main window, and what a start argument may carry as a deep link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capability.hpp"
#include "deeplink.hpp"

using namespace varkolin::desktop;

namespace {

struct UrlCase {
    std::string url;
    bool opens;      // plugin:opener|open_url from the main window
    bool deep_link;  // the one argument after the program path
};

std::vector<UrlCase> url_cases() {
    return {
        // Pages, mail, calls and voice servers the opener hands on.
        {"https://varkolin.ir/shop", true, false},
        {"https://varkolin.ir/lobby/7?x=1#top", true, false},
        {"http://example.com/", true, false},
        {"http://example.com", true, false},
        {"https://steamcommunity.com/groups/varkolin", true, false},
        {"https://example.com/" + std::string(kMaxOpenUrl - 20, 'a'), true, false},
        {"ts3server://voice.example?port=9987", true, false},
        {"ts3server://voice.example?port=9987&channel=Lobby%207&password=x", true, false},
        {"mailto:support@varkolin.ir", true, false},
        {"mailto:support@varkolin.ir?subject=Hi&body=Text%20here", true, false},
        {"mailto:support@varkolin.ir?Subject=Hi", true, false},
        {"tel:+982100000000", true, false},
        {"tel:+98-21-0000-0000", true, false},
        // Other schemes, and the schemes' names in another case.
        {"file:///etc/passwd", false, false},
        {"javascript:alert(1)", false, false},
        {"HTTPS://example.com", false, false},
        // Nothing that ends the URL early or passes for a second argument; nothing that does not parse.
        {"https://example.com/\n--new-window", false, false},
        {"https://example.com/ --new-window", false, false},
        {" https://example.com", false, false},
        {"http://\x01", false, false},
        {"https://example.com/\x7f", false, false},
        {"https://exa mple.com", false, false},
        {"https://example.com/%zz", false, false},
        {"https://example.com/" + std::string(kMaxOpenUrl, 'a'), false, false},
        {"", false, false},
        // The web schemes and the voice servers name a host.
        {"https:/x", false, false},
        {"https://", false, false},
        {"http://", false, false},
        {"https:example.com", false, false},
        {"https:///path", false, false},
        {"ts3server://", false, false},
        {"ts3server:voice.example", false, false},
        // Mail to an address, with no header but a subject and a body.
        {"mailto:a@b.example?attach=/etc/passwd", false, false},
        {"mailto:a@b.example?subject=x&Attach=/etc/passwd", false, false},
        {"mailto:a@b.example?cc=other@b.example", false, false},
        {"mailto:?body=x", false, false},
        {"mailto:", false, false},
        // A call to a number and nothing more.
        {"tel:", false, false},
        {"tel:123?x=1", false, false},
        {"tel:123;phone-context=evil", false, false},
        // Deep links: the program's own scheme in any case, never opened by the opener.
        {"varkolin://open?link=/x", false, true},
        {"varkolin://open?link=%2Fdashboard%2Fmessages%2F4", false, true},
        {"varkolin://auth?code=abc&state=xyz", false, true},
        {"VARKOLIN://open?link=/x", false, true},
        {"varkolin://open", false, true},
        {"varkolin://open?link=", false, true},
        {"varkolin://open?link=%2Fa+b%7Ec", false, true},
        {"varkolin://open?link=*-._AZaz09", false, true},
        {"varkolin://open?link=%2Fp%3Fx%3D1%26y%3D2%23f%2B%25", false, true},
        {"varkolin://open?link=%2F%D9%BE%DB%8C%D8%A7%D9%85", false, true},
        {"https://varkolin.ir/dashboard", true, false},
        {"varkolin", false, false},
        {"--autostart", false, false},
    };
}

TEST(Url, TheOpenerAndTheDeepLinkAcceptTheTablesUrls) {
    const auto caps = Capabilities::standard();
    for (const auto& c : url_cases()) {
        const auto shown = testing::PrintToString(c.url);
        EXPECT_EQ(caps.allows_url("main", c.url), c.opens) << shown;
        EXPECT_EQ(deep_link_from_args({"/usr/bin/varkolin", c.url}), c.deep_link ? std::optional(c.url) : std::nullopt)
            << shown;
    }
}

}  // namespace
