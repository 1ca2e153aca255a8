// The URLs the client accepts from outside, in one table: what the opener may hand to another program from the
// main window, and what a start argument may carry as a deep link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capability.hpp"
#include "deeplink.hpp"
#include "url.hpp"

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
        // Nor blanks, controls or format characters beyond ASCII: they hide what the URL is or turn how it shows.
        {"https://example.com/\u202Eexe.pdf", false, false},
        {"https://example.com\u00A0/x", false, false},
        {"https://example.com/\u00A0--new-window", false, false},
        {"https://example.com/a\u2028b", false, false},
        {"https://example.com/a\u0085b", false, false},
        {"https://example.com/\u200Bx", false, false},
        {"https://example.com/\u2066x", false, false},
        {"https://example.com/\uFEFFx", false, false},
        {"https://example.com/\U000E0041", false, false},
        {"https://example.com/\xff", false, false},
        // Letters beyond ASCII, and escaped format characters (shown as their escapes), stay.
        {"https://varkolin.ir/\u067E\u06CC\u0627\u0645", true, false},
        {"https://varkolin.ir/%E2%80%AE", true, false},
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
        {"mailto:a@b.example?subject=x;attach=/etc/passwd", false, false},
        {"mailto:a@b.example?body=x%3Battach=/etc/passwd", false, false},
        {"mailto:a@b.example?subject=x%26attach=/etc/passwd", false, false},
        {"mailto:a@b.example%3Fattach=/etc/passwd", false, false},
        {"mailto:a@b.example%0D%0ABcc:x@y.example", false, false},
        {"mailto:a@b.example?subject=%0D%0ABcc:%20x@y.example", false, false},
        {"mailto:a@b.example?subject=Hi&body=line%0D%0Anext", true, false},
        {"mailto:a@b.example?subject=Why%3F&body=%D8%B3%D9%84%D8%A7%D9%85", true, false},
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

// The parts of a URL as the parser splits them: decoded, the scheme in lower case, dot segments resolved.
TEST(Url, SplitsAUrlIntoItsDecodedParts) {
    struct Case {
        std::string text;
        Url url;
    };
    const Case cases[] = {
        {"HTTPS://u%20s@Example.com:8443/a/./b/../c%2Fd?q=%D9%BE&r#f%23",
         {.scheme = "https",
          .userinfo = "u s",
          .host = "Example.com",
          .port = 8443,
          .path = "/a/c/d",
          .query = "q=\u067E&r",
          .fragment = "f#"}},
        {"mailto:a%40b.example", {.scheme = "mailto", .path = "a@b.example"}},
        {"tel:1?#", {.scheme = "tel", .path = "1", .query = "", .fragment = ""}},
        {"x://h:/p", {.scheme = "x", .host = "h", .path = "/p"}},
        {"x://", {.scheme = "x", .host = ""}},
        {"x://a@b@c/", {.scheme = "x", .userinfo = "a", .host = "b@c", .path = "/"}},
        {"x://1.2.3.4:0", {.scheme = "x", .host = "1.2.3.4", .port = 0}},
        {"x://[::1]:65535/", {.scheme = "x", .host = "::1", .port = 65535, .path = "/"}},
        {"x://[fe80::1%25eth%30]", {.scheme = "x", .host = "fe80::1%eth0"}},
        {"x://[::ffff:10.0.0.1]", {.scheme = "x", .host = "::ffff:10.0.0.1"}},
        {"x://%70%C3%A9.example", {.scheme = "x", .host = "p\u00E9.example"}},
        {"x:a/b/..", {.scheme = "x", .path = "a/"}},
        {"x:a/..", {.scheme = "x", .path = "/"}},
    };
    for (const auto& c : cases) {
        const auto url = parse_url(c.text);
        ASSERT_TRUE(url) << c.text << ": " << url.error().full();
        EXPECT_EQ(url->scheme, c.url.scheme) << c.text;
        EXPECT_EQ(url->userinfo, c.url.userinfo) << c.text;
        EXPECT_EQ(url->host, c.url.host) << c.text;
        EXPECT_EQ(url->port, c.url.port) << c.text;
        EXPECT_EQ(url->path, c.url.path) << c.text;
        EXPECT_EQ(url->query, c.url.query) << c.text;
        EXPECT_EQ(url->fragment, c.url.fragment) << c.text;
    }
}

TEST(Url, RefusesWhatIsNotAnAbsoluteUrlWithDecodableParts) {
    const std::string refused[] = {
        "",
        "example.com/x",
        ":x",
        "1x:y",
        "x y:z",
        "x:%",
        "x:%4",
        "x:%4g",
        "x:%00",
        "x:%C3",
        "x:\xC3",
        "x:?%ff",
        "x:#%zz",
        "x://%zz@h",
        std::string("x:a\0b", 5),
        "x://h:x",
        "x://h:+1",
        "x://h:65536",
        "x://h:99999999999999999999",
        "x://h:1:2",
        "x://[::1",
        "x://[::1]x",
        "x://[]",
        "x://[1.2.3.4]",
        "x://[::1%eth0]",
        "x://[::1%25]",
        "x://[1:2:3:4:5:6:7:8:9]",
        "x://[1::2::3]",
        "x://[::01.2.3.4]",
        "x://%31.2.3.4/",
        "x://%3A%3A1/",
        "x://a%3Ab/",
        "x://%C2%A0example.com/",
        "x://\u202E.example/",
        "x://\uE000.example/",
        "x:" + std::string(kMaxUrlLength, 'a'),
    };
    for (const auto& text : refused) EXPECT_FALSE(parse_url(text)) << testing::PrintToString(text);
}

}  // namespace
