/*
 * Tests the two argument readers of deeplink.hpp. deep_link_from_args yields a link only when
 * exactly one varkolin URL follows the program path and no other argument is present.
 * has_autostart_flag needs an exact, case-sensitive `--autostart` argument somewhere in the list.
 */
#include "deeplink.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace varkolin::desktop;

namespace {

// Which URLs count as deep links: the table in url_test.cpp.
TEST(DeepLink, OnlyOneVarkolinUrlAfterTheProgramPathCounts) {
    // Each case pairs an argument vector, program path first, with the link expected back; nullopt
    // means no deep link.
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> link;
    };
    const std::string open = "varkolin://open?link=%2Fdashboard%2Fmessages%2F4";
    const std::string auth = "varkolin://auth?code=abc&state=xyz";
    // Two links, or a flag beside the link, give nothing, and so does an empty vector with no
    // program path at all.
    const Case cases[] = {
        {{"/usr/bin/varkolin"}, std::nullopt},
        {{"/usr/bin/varkolin", open}, open},
        {{"/usr/bin/varkolin", auth}, auth},
        {{"/usr/bin/varkolin", open, open}, std::nullopt},
        {{"/usr/bin/varkolin", "--autostart", open}, std::nullopt},
        {{"/usr/bin/varkolin", "--autostart"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string shown;
        // Brackets mark every argument's bounds in the failure message, so an empty or
        // space-padded argument stays visible.
        for (const auto& a : c.args) shown += "[" + a + "]";
        EXPECT_EQ(deep_link_from_args(c.args), c.link) << shown;
    }
}

TEST(DeepLink, AutostartFlagMustBeAWholeArgument) {
    EXPECT_TRUE(has_autostart_flag({"/usr/bin/varkolin", "--autostart"}));
    EXPECT_TRUE(has_autostart_flag({"/usr/bin/varkolin", "x", "--autostart"}));
    EXPECT_FALSE(has_autostart_flag({"/usr/bin/varkolin"}));
    EXPECT_FALSE(has_autostart_flag({"/usr/bin/varkolin", "--autostart=1"}));
    EXPECT_FALSE(has_autostart_flag({"/usr/bin/varkolin", "--autostartx"}));
    EXPECT_FALSE(has_autostart_flag({"/usr/bin/varkolin", "--Autostart"}));
}

}  // namespace
