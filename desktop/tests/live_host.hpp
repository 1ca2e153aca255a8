// The application around the live feed in tests: a run time of its own, recorded events and alert calls, and the
// main window's foreground state as a switch.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "live.hpp"

namespace varkolin::test {

using desktop::Live;
using desktop::LiveFeedSettings;
using desktop::SecretText;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Event {
    std::string name;
    nlohmann::ordered_json payload;
    Clock::time_point at;
};

// The application around the feed: a run time of its own, recorded events and alert calls.
class TestHost : public desktop::LiveHost {
public:
    explicit TestHost(LiveFeedSettings s) : settings(std::move(s)), work_(io_.get_executor()) {
        thread_ = std::thread([this] { io_.run(); });
    }
    ~TestHost() override {
        stop_live_feed(*this);
        work_.reset();
        io_.stop();
        thread_.join();
    }

    Live& live() override { return live_; }
    void emit(std::string_view event, const nlohmann::ordered_json& payload, std::optional<std::string_view>) override {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(event), payload, Clock::now()});
        cv_.notify_all();
    }
    // Delivered at once: what these tests see is what the feed sent.
    void emit_live(std::string_view event, nlohmann::ordered_json payload, std::uint64_t) override {
        emit(event, payload, std::nullopt);
    }
    boost::asio::any_io_executor runtime() override { return io_.get_executor(); }
    const LiveFeedSettings& feed_settings() override { return settings; }
    boost::asio::awaitable<varkolin::Result<std::optional<SecretText>>> session_token() override {
        std::lock_guard lock(mutex_);
        if (!token) co_return std::optional<SecretText>();
        co_return std::optional<SecretText>(SecretText(*token));
    }
    bool main_window_in_foreground() override { return foreground.load(); }
    boost::asio::awaitable<void> alert_new_notification(const SecretText& t,
                                                        const std::optional<std::string>& threshold,
                                                        const std::atomic<bool>& aborted) override {
        {
            std::lock_guard lock(mutex_);
            alerts_.push_back({std::string(t.view()), threshold});
            cv_.notify_all();
        }
        if (alert) co_await alert(t, threshold, aborted);
        std::lock_guard lock(mutex_);
        ++alerts_done_;
        cv_.notify_all();
    }

    void set_token(std::optional<std::string> t) {
        std::lock_guard lock(mutex_);
        token = std::move(t);
    }
    std::vector<Event> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> alerts() {
        std::lock_guard lock(mutex_);
        return alerts_;
    }
    // Waits until `count` events named `name` have arrived; all of that name so far.
    std::vector<Event> wait_for(const std::string& name, std::size_t count, std::chrono::milliseconds limit = 30s) {
        std::unique_lock lock(mutex_);
        std::vector<Event> out;
        cv_.wait_for(lock, limit, [&] {
            out.clear();
            for (auto& e : events_)
                if (e.name == name) out.push_back(e);
            return out.size() >= count;
        });
        return out;
    }

    // Waits until `count` alerts have been raised (the alert follows its summary's event); all raised so far.
    std::vector<std::pair<std::string, std::optional<std::string>>> wait_alerts(std::size_t count,
                                                                                std::chrono::milliseconds limit = 30s) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, limit, [&] { return alerts_.size() >= count; });
        return alerts_;
    }
    // Alerts that have run to their end.
    std::size_t alerts_done() {
        std::lock_guard lock(mutex_);
        return alerts_done_;
    }
    // Waits until `count` alerts have run to their end; whether they did.
    bool wait_alerts_done(std::size_t count, std::chrono::milliseconds limit = 30s) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return alerts_done_ >= count; });
    }

    LiveFeedSettings settings;
    std::atomic<bool> foreground{false};
    // What an alert does beyond being recorded; set before the feed starts.
    std::function<boost::asio::awaitable<void>(const SecretText&, const std::optional<std::string>&,
                                               const std::atomic<bool>&)>
        alert;

private:
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::thread thread_;
    Live live_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<std::string> token;
    std::vector<Event> events_;
    std::vector<std::pair<std::string, std::optional<std::string>>> alerts_;
    std::size_t alerts_done_ = 0;
};

}  // namespace varkolin::test
