// The application as the dispatcher's commands see it, recording what they do.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "dispatcher.hpp"

namespace varkolin::desktop {

using json = nlohmann::ordered_json;

// Implements AppHandle with counters and lists in place of windows and events, and real executors,
// so that commands which start tasks can be run or polled by the test.
struct FakeApp : AppHandle {
    explicit FakeApp(std::filesystem::path config)
        : env{std::move(config), std::filesystem::path("/opt/Varkolin/varkolin"), {}} {}

    Live& live() override { return live_; }
    Popup& popup() override { return popup_; }
    const AutostartEnv& autostart_env() override { return env; }
    void show_main_window() override { ++shown; }
    void close_popup_window() override { ++popup_closed; }
    void emit(std::string_view event, const json& payload, std::optional<std::string_view> label) override {
        // A call without a label is recorded with `*` as its target, so tests can tell a broadcast
        // from an event sent to `main`.
        emitted.push_back({std::string(event), payload, label ? std::string(*label) : "*"});
    }
    boost::asio::any_io_executor blocking() override { return pool.get_executor(); }
    boost::asio::any_io_executor long_waits() override { return waits.get_executor(); }
    const std::atomic<bool>& closing() override { return closing_; }
    const LanSettings& lan_settings() override { return lan; }
    SessionTokenStore& tokens() override { return tokens_; }
    boost::asio::any_io_executor keyring() override { return keyring_pool.get_executor(); }
    void emit_live(std::string_view event, json payload, std::uint64_t generation) override {
        // Events tagged with any generation other than the current Live generation are dropped
        // before they reach emit.
        if (generation == live_.generation) emit(event, payload, std::nullopt);
    }
    boost::asio::any_io_executor runtime() override { return io.get_executor(); }
    const LiveFeedSettings& feed_settings() override { return settings; }
    // Always yields no stored token and no error.
    boost::asio::awaitable<varkolin::Result<std::optional<SecretText>>> session_token() override {
        co_return std::optional<SecretText>();
    }
    bool main_window_in_foreground() override { return false; }
    boost::asio::awaitable<void> alert_new_notification(const SecretText&, const std::optional<std::string>&,
                                                        const std::atomic<bool>&) override {
        co_return;
    }

    struct Emitted {
        std::string event;
        json payload;
        std::string to;
    };
    boost::asio::io_context io;  // run only by the tests that want the tasks to run
    // Before the pools: a job still running on them may reach it.
    SessionTokenStore tokens_;
    std::atomic<bool> closing_{false};
    // Each pool has one thread, for blocking work, long waits and keyring jobs. Members are
    // destroyed in reverse order, so the pools are joined before tokens_ and closing_ go.
    boost::asio::thread_pool pool{1};
    boost::asio::thread_pool waits{1};
    boost::asio::thread_pool keyring_pool{1};
    LanSettings lan;
    LiveFeedSettings settings;
    Live live_;
    Popup popup_;
    AutostartEnv env;
    // Counts of show_main_window and close_popup_window calls, which the popup tests check.
    int shown = 0, popup_closed = 0;
    std::vector<Emitted> emitted;
};

}  // namespace varkolin::desktop
