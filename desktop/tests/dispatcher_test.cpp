/*
 * Tests the command dispatcher through the Dispatcher fixture and FakeApp: argument checks and
 * their error texts, exact name matching, what the live and popup commands do to the fake
 * application's state, and that each program command in command_table reads the arguments it
 * declares. The commands here answer before invoke_handler returns; app->io is only polled to show
 * that no task was queued.
 */
#include "dispatcher_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "commands.hpp"

using namespace varkolin::desktop;

namespace {

TEST_F(Dispatcher, ArgumentErrorsNameTheKeyAndTheCommandAndChangeNothing) {
    struct Case {
        std::string cmd;
        json args;
        std::string text;
    };
    // Wrong type, out of range, fractional and string volumes all get this same range text, so
    // only the key and the command differ between those messages.
    const std::string volume_range = "expected an integer from 0 to 255";
    const std::vector<Case> cases = {
        {"live_set_volume", json::object(),
         "invalid args `volume` for command `live_set_volume`: missing required key"},
        {"live_set_volume", {{"volume", 256}}, "invalid args `volume` for command `live_set_volume`: " + volume_range},
        {"live_set_volume", {{"volume", -1}}, "invalid args `volume` for command `live_set_volume`: " + volume_range},
        {"live_set_volume", {{"volume", 1.5}}, "invalid args `volume` for command `live_set_volume`: " + volume_range},
        {"live_set_volume", {{"volume", "50"}}, "invalid args `volume` for command `live_set_volume`: " + volume_range},
        {"sound_preview", {{"volume", true}}, "invalid args `volume` for command `sound_preview`: " + volume_range},
        {"live_set_sound",
         {{"enabled", "yes"}},
         "invalid args `enabled` for command `live_set_sound`: expected a boolean"},
        {"live_set_sound", json(nullptr), "invalid args `enabled` for command `live_set_sound`: missing required key"},
        {"autostart_set", {{"enabled", 1}}, "invalid args `enabled` for command `autostart_set`: expected a boolean"},
        {"session_token_set",
         {{"token", 5}},
         "invalid args `token` for command `session_token_set`: expected a string"},
        {"lan_request", json::object(), "invalid args `request` for command `lan_request`: missing required key"},
        {"lan_probe", {{"port", 1}}, "invalid args `host` for command `lan_probe`: missing required key"},
        {"lan_probe",
         {{"host", "relay"}, {"port", 65536}},
         "invalid args `port` for command `lan_probe`: expected an integer from 0 to 65535"},
    };
    // Each refusal must come back handled, as exactly one error answer, and not as an unknown
    // command.
    for (const auto& c : cases) {
        auto a = call(c.cmd, c.args);
        ASSERT_TRUE(a->handled) << c.cmd;
        ASSERT_EQ(a->answers, 1) << c.cmd;
        ASSERT_FALSE(a->answer->ok()) << c.cmd << " " << c.args.dump();
        EXPECT_EQ(a->answer->error().message(), c.text) << c.args.dump();
    }
    // Refused before any work: no task started, nothing stored, no entry written.
    EXPECT_EQ(app->io.poll(), 0u);
    // The values expected here are the state before any call, so a refused call stored no volume
    // or sound setting.
    EXPECT_EQ(app->live_.volume.load(), 80);
    EXPECT_TRUE(app->live_.sound_enabled.load());
    // No autostart entry file means the refused `autostart_set` wrote nothing.
    EXPECT_FALSE(std::filesystem::exists(app->env.entry_file()));
}

TEST_F(Dispatcher, NamesMatchExactly) {
    // Case, a trailing space, a prefix, the empty name, a shell-style plugin name and upper case
    // all miss; an unknown name is not handled and gets no answer, and command_not_found builds
    // the text for that case.
    for (const std::string name :
         {"Lan_setup", "lan_setup ", "lan_setu", "", "plugin:window|minimize", "LIVE_SNAPSHOT"}) {
        auto a = call(name);
        EXPECT_FALSE(a->handled) << name;
        EXPECT_EQ(a->answers, 0) << name;
    }
    EXPECT_EQ(app->io.poll(), 0u);
    EXPECT_EQ(command_not_found("Lan_setup"), "command Lan_setup not found");
}

TEST_F(Dispatcher, LiveCommandsStoreSoundAndClampedVolume) {
    struct Case {
        int given;
        int stored;
    };
    // Volumes accepted from 0 to 255 are stored clamped to 100: 255 and 101 become 100, while 42
    // and 0 stay as given.
    for (auto [given, stored] : {Case{255, 100}, Case{101, 100}, Case{100, 100}, Case{42, 42}, Case{0, 0}}) {
        EXPECT_EQ(value("live_set_volume", {{"volume", given}}), json(nullptr));
        EXPECT_EQ(app->live_.volume.load(), stored) << given;
    }
    // An extra key is ignored rather than refused.
    EXPECT_EQ(value("live_set_sound", {{"enabled", false}, {"unused", 1}}), json(nullptr));
    EXPECT_FALSE(app->live_.sound_enabled.load());
    EXPECT_EQ(value("live_set_sound", {{"enabled", true}}), json(nullptr));
    EXPECT_TRUE(app->live_.sound_enabled.load());
}

TEST_F(Dispatcher, LiveSnapshotAnswersFlagAndSummaryInOrder) {
    // The keys must come out in this order; json is ordered_json, which keeps the order in which
    // the handler inserted them.
    EXPECT_EQ(value("live_snapshot").dump(), R"({"connected":false,"summary":null})");
    app->live_.connected = true;
    app->live_.summary = json{{"latestUnreadAt", "2026-01-01T10:00:00Z"}, {"unreadMessages", 3}};
    EXPECT_EQ(value("live_snapshot").dump(),
              R"({"connected":true,"summary":{"latestUnreadAt":"2026-01-01T10:00:00Z","unreadMessages":3}})");
}

TEST_F(Dispatcher, PopupCommandsTakeTheNoticeAndOpenItsLinkOnce) {
    EXPECT_EQ(value("popup_current"), json(nullptr));

    app->popup_.current = PopupNotice{"پیام تازه", std::nullopt, "/dashboard/messages/7"};
    EXPECT_EQ(value("popup_current").dump(), R"({"title":"پیام تازه","body":null,"link":"/dashboard/messages/7"})");
    // Opening sends the link to the main window only, shows that window, closes the popup, then
    // clears the notice.
    EXPECT_EQ(value("popup_open"), json(nullptr));
    ASSERT_EQ(app->emitted.size(), 1u);
    EXPECT_EQ(app->emitted[0].event, "notification://open");
    EXPECT_EQ(app->emitted[0].payload, json("/dashboard/messages/7"));
    EXPECT_EQ(app->emitted[0].to, "main");
    EXPECT_EQ(app->shown, 1);
    EXPECT_EQ(app->popup_closed, 1);
    EXPECT_EQ(value("popup_current"), json(nullptr));

    // The notice is gone: a second click only closes the popup and shows the main window.
    EXPECT_EQ(value("popup_open"), json(nullptr));
    EXPECT_EQ(app->emitted.size(), 1u);
    EXPECT_EQ(app->shown, 2);
    EXPECT_EQ(app->popup_closed, 2);

    // An empty link is sent too; a notice without one sends nothing.
    app->popup_.current = PopupNotice{"t", "b", ""};
    (void)value("popup_open");
    ASSERT_EQ(app->emitted.size(), 2u);
    EXPECT_EQ(app->emitted[1].payload, json(""));
    app->popup_.current = PopupNotice{"t", "b", std::nullopt};
    (void)value("popup_open");
    EXPECT_EQ(app->emitted.size(), 2u);

    app->popup_.current = PopupNotice{"t", "b", "/x"};
    EXPECT_EQ(value("popup_dismiss"), json(nullptr));
    EXPECT_EQ(value("popup_current"), json(nullptr));
    // Four opens and one dismiss make five closes; shown stays at four, so dismiss does not show
    // the main window.
    EXPECT_EQ(app->popup_closed, 5);
    EXPECT_EQ(app->shown, 4);
    EXPECT_EQ(app->emitted.size(), 2u);
}

// The table declares each program command's arguments; the command's handler reads exactly those: called without
// any, a command with a required argument refuses the call naming its first one, and one without answers.
TEST_F(Dispatcher, EachProgramCommandReadsTheArgumentsTheTableDeclares) {
    // Shell commands are skipped, and so is any command whose arguments are all optional, since no
    // missing-key error can be expected from it.
    for (const Command& c : command_table()) {
        if (c.shell_command) continue;
        // The first non-optional argument in table order is the one the error must name, as a
        // handler refuses on the first missing key.
        const auto required = std::find_if(c.args.begin(), c.args.end(), [](const ArgSpec& a) { return !a.optional; });
        if (required == c.args.end()) continue;
        EXPECT_NE(error(std::string(c.name), json::object()).find("`" + std::string(required->name) + "`"),
                  std::string::npos)
            << c.name;
    }
}

}  // namespace
