#include "dispatcher.hpp"
#include "commands.hpp"
#include "fake_app.hpp"

#include <boost/asio/executor_work_guard.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace varkolin::desktop;
using json = nlohmann::ordered_json;

namespace {

struct Answered {
    bool handled = false;
    int answers = 0;
    std::optional<Answer> answer;
};

class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        dir =
            std::filesystem::temp_directory_path() / ("varkolin-dispatch-" + std::to_string(getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        app = std::make_unique<FakeApp>(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::shared_ptr<Answered> call(const std::string& cmd, const json& args = json::object()) {
        auto out = std::make_shared<Answered>();
        out->handled = invoke_handler(*app, cmd, args, [out](Answer a) {
            ++out->answers;
            out->answer.emplace(std::move(a));
        });
        return out;
    }
    // The value of a call that must succeed at once.
    json value(const std::string& cmd, const json& args = json::object()) {
        auto a = call(cmd, args);
        EXPECT_TRUE(a->handled) << cmd;
        if (!a->answer || !a->answer->ok()) {
            ADD_FAILURE() << cmd << " did not answer a value";
            return "no value";
        }
        return a->answer->value();
    }
    std::string error(const std::string& cmd, const json& args = json::object()) {
        auto a = call(cmd, args);
        EXPECT_TRUE(a->handled) << cmd;
        if (!a->answer || a->answer->ok()) {
            ADD_FAILURE() << cmd << " did not answer an error";
            return "no error";
        }
        return a->answer->error().message();
    }

    std::filesystem::path dir;
    std::unique_ptr<FakeApp> app;
};

TEST_F(Dispatcher, ArgumentErrorsNameTheKeyAndTheCommandAndChangeNothing) {
    struct Case {
        std::string cmd;
        json args;
        std::string text;
    };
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
    for (const auto& c : cases) {
        auto a = call(c.cmd, c.args);
        ASSERT_TRUE(a->handled) << c.cmd;
        ASSERT_EQ(a->answers, 1) << c.cmd;
        ASSERT_FALSE(a->answer->ok()) << c.cmd << " " << c.args.dump();
        EXPECT_EQ(a->answer->error().message(), c.text) << c.args.dump();
    }
    // Refused before any work: no task started, nothing stored, no entry written.
    EXPECT_EQ(app->io.poll(), 0u);
    EXPECT_EQ(app->live_.volume.load(), 80);
    EXPECT_TRUE(app->live_.sound_enabled.load());
    EXPECT_FALSE(std::filesystem::exists(app->env.entry_file()));
}

TEST_F(Dispatcher, NamesMatchExactly) {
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
    for (auto [given, stored] : {Case{255, 100}, Case{101, 100}, Case{100, 100}, Case{42, 42}, Case{0, 0}}) {
        EXPECT_EQ(value("live_set_volume", {{"volume", given}}), json(nullptr));
        EXPECT_EQ(app->live_.volume.load(), stored) << given;
    }
    EXPECT_EQ(value("live_set_sound", {{"enabled", false}, {"unused", 1}}), json(nullptr));
    EXPECT_FALSE(app->live_.sound_enabled.load());
    EXPECT_EQ(value("live_set_sound", {{"enabled", true}}), json(nullptr));
    EXPECT_TRUE(app->live_.sound_enabled.load());
}

TEST_F(Dispatcher, LiveSnapshotAnswersFlagAndSummaryInOrder) {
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
    EXPECT_EQ(app->popup_closed, 5);
    EXPECT_EQ(app->shown, 4);
    EXPECT_EQ(app->emitted.size(), 2u);
}

TEST_F(Dispatcher, AutostartCommandsTurnTheEntryOnAndOff) {
    EXPECT_EQ(value("autostart_get"), json(false));
    EXPECT_EQ(value("autostart_set", {{"enabled", true}}), json(nullptr));
    EXPECT_EQ(value("autostart_get"), json(true));
    EXPECT_EQ(value("autostart_set", {{"enabled", false}}), json(nullptr));
    EXPECT_EQ(value("autostart_get"), json(false));
    EXPECT_EQ(value("autostart_set", {{"enabled", false}}), json(nullptr));

    // A config folder that cannot hold the entry: the system's error text.
    std::filesystem::remove_all(dir / "autostart");
    std::ofstream(dir / "autostart") << "a file where the folder should be";
    EXPECT_FALSE(error("autostart_set", {{"enabled", true}}).empty());
    EXPECT_EQ(value("autostart_get"), json(false));
}

TEST_F(Dispatcher, LanCommandsAnswerFromTheRunTimeAndThePool) {
    // Nothing of the LAN service on this machine as these settings see it.
    app->lan.bundled = dir / "varkolin-lan";
    app->lan.installed = dir / "installed" / "varkolin-lan";
    app->lan.systemctl = dir / "systemctl";
    app->lan.pkexec = dir / "pkexec";
    app->lan.socket_path = (dir / "lan.sock").string();
    const std::vector<std::pair<std::string, json>> calls = {
        {"lan_request", {{"request", {{"cmd", "status"}}}}},
        {"lan_request", {{"request", {{"cmd", "connect"}, {"lobbyId", 1}}}}},
        {"lan_probe", {{"host", "relay.example"}, {"port", 3478}}},
        {"lan_setup", json::object()},
        {"lan_install", json::object()},
    };
    std::vector<std::shared_ptr<Answered>> pending;
    for (const auto& [cmd, args] : calls) pending.push_back(call(cmd, args));
    // Run-time tasks wait for the run time.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(pending[i]->answers, 0) << calls[i].first;
    auto work = boost::asio::make_work_guard(app->io);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto all = [&] { return std::all_of(pending.begin(), pending.end(), [](auto& p) { return p->answers == 1; }); };
    while (!all() && std::chrono::steady_clock::now() < end) app->io.run_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(all());
    auto value_of = [](const Answered& a) {
        return a.answer->ok() ? a.answer->value().dump() : "error: " + a.answer->error().message();
    };
    EXPECT_EQ(value_of(*pending[0]), R"({"ok":true,"status":{"state":"idle"}})");
    EXPECT_EQ(value_of(*pending[1]), "error: not_installed");
    EXPECT_EQ(value_of(*pending[2]), "null");
    EXPECT_EQ(
        value_of(*pending[3]),
        R"({"supported":true,"installed":false,"running":false,"bundledVersion":null,"installedVersion":null,"needsUpdate":false})");
    EXPECT_EQ(value_of(*pending[4]), "error: فایل سرویس LAN کنار برنامه پیدا نشد؛ اپ رو دوباره نصب کن.");
}

TEST_F(Dispatcher, SoundPreviewNeverFailsEvenWithoutASoundServer) {
    // A sound server that is not there: the chime is not heard, and the call still succeeds.
    ASSERT_EQ(setenv("PULSE_SERVER", "unix:/nonexistent/varkolin-test/native", 1), 0);
    for (int volume : {0, 80, 255}) EXPECT_EQ(value("sound_preview", {{"volume", volume}}), json(nullptr)) << volume;
}

// The table declares each program command's arguments; the command's handler reads exactly those: called without
// any, a command with a required argument refuses the call naming its first one, and one without answers.
TEST_F(Dispatcher, EachProgramCommandReadsTheArgumentsTheTableDeclares) {
    for (const Command& c : command_table()) {
        if (c.shell_command) continue;
        const auto required = std::find_if(c.args.begin(), c.args.end(), [](const ArgSpec& a) { return !a.optional; });
        if (required == c.args.end()) continue;
        EXPECT_NE(error(std::string(c.name), json::object()).find("`" + std::string(required->name) + "`"),
                  std::string::npos)
            << c.name;
    }
}

}  // namespace
