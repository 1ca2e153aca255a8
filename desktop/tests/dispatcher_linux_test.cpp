// The dispatcher's commands that reach the Linux edition's platform parts: the XDG autostart entry, systemd and
// pkexec, the PulseAudio chime.
#include "dispatcher_fixture.hpp"

#include <boost/asio/executor_work_guard.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace varkolin::desktop;

namespace {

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

}  // namespace
