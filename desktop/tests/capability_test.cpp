/*
 * Checks that the standard capabilities let only the main window open URLs, and only of the
 * allowed schemes: https and ts3server pass for main, file is refused, and a popup window may open
 * neither.
 */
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
        // Which URLs of these schemes the main window may open: the table in url_test.cpp.
        {"main", "https://varkolin.ir/shop", true}, {"main", "ts3server://voice.example?port=9987", true},
        {"main", "file:///etc/passwd", false},      {"popup", "ts3server://voice.example", false},
        {"popup", "https://varkolin.ir/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(caps.allows_url(c.window, c.url), c.allowed) << c.window << " " << c.url;
}
