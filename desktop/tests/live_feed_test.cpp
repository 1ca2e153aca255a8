// The live feed against the stand-in web service over its test TLS: summaries and status events, the alert
// trigger, reconnect and back-off timing (shortened), sign-out, new tokens, the read limit and the buffer bound.
#include "live.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "live_host.hpp"
#include "standin.hpp"

using namespace varkolin::desktop;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace http = boost::beast::http;

namespace {

using varkolin::test::Event;
using varkolin::test::TestHost;

class LiveFeed : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(standin.up()) << "the stand-in did not start"; }

    LiveFeedSettings settings(std::chrono::milliseconds first = 100ms, std::chrono::milliseconds longest = 400ms,
                              std::chrono::milliseconds rejected = 600ms) {
        LiveFeedSettings s;
        s.host = standin.host();
        s.ca_file = TEST_CA_FILE;
        s.first_wait = first;
        s.longest_wait = longest;
        s.rejected_wait = rejected;
        return s;
    }
    // Times of the event stream requests the stand-in saw, in milliseconds since the first.
    std::vector<long> attempt_times() {
        auto log = standin.call(http::verb::get, "/__test/requests").second["data"];
        std::vector<long> out;
        for (auto& r : log) {
            if (r["path"] != "/api/app/events") continue;
            const std::string at = r["at"];  // 2026-12-14T15:20:01.123Z
            const long ms = std::stol(at.substr(11, 2)) * 3600000 + std::stol(at.substr(14, 2)) * 60000 +
                            std::stol(at.substr(17, 2)) * 1000 + std::stol(at.substr(20, 3));
            out.push_back(ms);
        }
        const long base = out.empty() ? 0 : out.front();
        for (auto& t : out) t -= base;
        return out;
    }
    void wait_attempts(std::size_t n, std::chrono::milliseconds limit = 5s) {
        const auto end = Clock::now() + limit;
        while (attempt_times().size() < n && Clock::now() < end) std::this_thread::sleep_for(20ms);
    }
    static constexpr long kJitter = 50;
    // Lateness allowed on a busy machine: the wait a test rules out (the longest, the rejected one) lies further off.
    static constexpr long kLate = 2000;
    static void expect_gaps(const std::vector<long>& times, const std::vector<long>& gaps) {
        ASSERT_GE(times.size(), gaps.size() + 1);
        for (std::size_t i = 0; i < gaps.size(); ++i) {
            const long gap = times[i + 1] - times[i];
            // Times as the service saw the attempts arrive, on a machine that may be busy.
            EXPECT_GE(gap, gaps[i] - kJitter) << "wait " << i;
            EXPECT_LE(gap, gaps[i] + kLate) << "wait " << i;
        }
    }

    static inline varkolin::test::Standin standin;
};

TEST_F(LiveFeed, ForwardsSummariesReportsStatusAndTriggersAlertsByTheRule) {
    standin.post("/__test/reset");
    TestHost host(settings());
    const std::string token = standin.token(1);
    host.set_token(token);
    start_live_feed(host);

    auto status = host.wait_for("live://status", 1);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].payload, json(true));
    auto summaries = host.wait_for("live://summary", 1);
    ASSERT_EQ(summaries.size(), 1u);
    const json first = summaries[0].payload;
    ASSERT_TRUE(first.contains("latestUnreadAt") && first["latestUnreadAt"].is_string()) << first.dump();
    EXPECT_TRUE(first.contains("unreadNotifications"));
    // The first summary of a task never alerts.
    EXPECT_TRUE(host.alerts().empty());
    EXPECT_EQ(host.live().snapshot().dump(), json({{"connected", true}, {"summary", first}}).dump());

    // A new notice: a later time, the window not in front: one alert, with the earlier time as threshold.
    standin.post("/__test/notifications", {{"userId", 1}, {"title", "دعوت تازه"}});
    summaries = host.wait_for("live://summary", 2);
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_GT(summaries[1].payload["latestUnreadAt"].get<std::string>(), first["latestUnreadAt"].get<std::string>());
    auto alerts = host.wait_alerts(1);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].first, token);
    EXPECT_EQ(alerts[0].second, first["latestUnreadAt"].get<std::string>());

    // The same time again (a change that is not a new notice; the stand-in pushes two summaries for it)
    // raises nothing.
    standin.post("/__test/summary", {{"userId", 1}, {"unreadMessages", 4}});
    summaries = host.wait_for("live://summary", 4);
    ASSERT_EQ(summaries.size(), 4u);
    EXPECT_EQ(summaries[3].payload["unreadMessages"], 4);
    EXPECT_EQ(summaries[3].payload["latestUnreadAt"], summaries[1].payload["latestUnreadAt"]);
    EXPECT_EQ(host.alerts().size(), 1u);

    // With the main window in front: stored and forwarded, no alert.
    host.foreground = true;
    standin.post("/__test/notifications", {{"userId", 1}, {"title", "دوم"}});
    summaries = host.wait_for("live://summary", 5);
    ASSERT_EQ(summaries.size(), 5u);
    EXPECT_GT(summaries[4].payload["latestUnreadAt"].get<std::string>(),
              summaries[3].payload["latestUnreadAt"].get<std::string>());
    EXPECT_EQ(host.alerts().size(), 1u);
    EXPECT_EQ(host.live().snapshot()["summary"], summaries[4].payload);

    // The request the service saw.
    auto log = standin.call(http::verb::get, "/__test/requests").second["data"];
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0]["method"], "GET");
    EXPECT_EQ(log[0]["path"], "/api/app/events");
    EXPECT_EQ(log[0]["bearer"], true);
    EXPECT_EQ(host.wait_for("live://status", 1).size(), 1u);  // still connected, no flapping
}

TEST_F(LiveFeed, ReconnectWaitsDoubleToTheLongestAndStartOverAfterAGoodConnect) {
    standin.post("/__test/reset");
    standin.post("/__test/script", {{"path", "/api/app/events"}, {"drop", true}, {"times", 4}});
    TestHost host(settings(1000ms, 4000ms));
    host.set_token(standin.token(1));
    start_live_feed(host);
    ASSERT_EQ(host.wait_for("live://status", 1).size(), 1u);
    // Failed attempts change no status: the only event so far is the good connect.
    EXPECT_EQ(host.events().front().name, "live://status");
    EXPECT_EQ(host.events().front().payload, json(true));
    expect_gaps(attempt_times(), {1000, 2000, 4000, 4000});

    // A good connect resets the wait: the stream ends, the next attempt comes after the first wait.
    standin.post("/__test/events/close");
    auto status = host.wait_for("live://status", 3);
    ASSERT_EQ(status.size(), 3u);
    EXPECT_EQ(status[1].payload, json(false));
    EXPECT_EQ(status[2].payload, json(true));
    auto times = attempt_times();
    ASSERT_EQ(times.size(), 6u);
    EXPECT_GE(times[5] - times[4], 1000 - kJitter);
    EXPECT_LE(times[5] - times[4], 1000 + kLate);  // not the longest wait (4 s)
}

TEST_F(LiveFeed, RejectionWaitsTheRejectedWaitAndEmitsNoStatus) {
    standin.post("/__test/reset");
    for (int code : {401, 403}) {
        standin.call(http::verb::delete_, "/__test/requests");
        standin.post("/__test/script", {{"path", "/api/app/events"}, {"status", code}, {"times", 2}});
        TestHost host(settings(100ms, 1000ms, 600ms));
        host.set_token(standin.token(1));
        start_live_feed(host);
        ASSERT_EQ(host.wait_for("live://status", 1).size(), 1u) << code;
        // Rejected, rejected, then connected: each rejection makes the next wait the rejected wait.
        expect_gaps(attempt_times(), {600, 600});
        EXPECT_EQ(host.events().size() >= 1 ? host.events().front().payload : json(), json(true)) << code;
    }
    // Any other status is neither: the wait doubles as for a failure.
    standin.call(http::verb::delete_, "/__test/requests");
    standin.post("/__test/script", {{"path", "/api/app/events"}, {"status", 500}, {"times", 2}});
    TestHost host(settings(100ms, 1000ms, 5000ms));
    host.set_token(standin.token(1));
    start_live_feed(host);
    ASSERT_EQ(host.wait_for("live://status", 1).size(), 1u);
    expect_gaps(attempt_times(), {100, 200});  // well short of the rejected wait
}

TEST_F(LiveFeed, SignOutStopsTheFeedWithNoStrayEvent) {
    standin.post("/__test/reset");
    TestHost host(settings());
    host.set_token(standin.token(1));
    start_live_feed(host);
    ASSERT_EQ(host.wait_for("live://summary", 1).size(), 1u);

    host.set_token(std::nullopt);
    stop_live_feed(host);
    auto status = host.wait_for("live://status", 2);
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[1].payload, json(false));
    EXPECT_EQ(host.live().snapshot().dump(), R"({"connected":false,"summary":null})");
    const std::size_t seen = host.events().size();

    // Data changes and time passes: nothing more arrives, and no new attempt is made.
    const auto attempts = attempt_times().size();
    standin.post("/__test/notifications", {{"userId", 1}, {"title", "بعد از خروج"}});
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(host.events().size(), seen);
    EXPECT_EQ(attempt_times().size(), attempts);
    EXPECT_TRUE(host.alerts().empty());
}

TEST_F(LiveFeed, NoTokenEndsTheTaskAndANewTokenReplacesTheOldFeed) {
    standin.post("/__test/reset");
    TestHost host(settings());
    start_live_feed(host);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(attempt_times().empty());
    EXPECT_TRUE(host.events().empty());

    host.set_token(standin.token(1));
    start_live_feed(host);
    ASSERT_EQ(host.wait_for("live://summary", 1).size(), 1u);

    // Another user's token: the old feed's stream is abandoned, the new one reads user 2's summaries.
    host.set_token(standin.token(2));
    start_live_feed(host);
    auto summaries = host.wait_for("live://summary", 2);
    ASSERT_EQ(summaries.size(), 2u);
    standin.post("/__test/notifications", {{"userId", 1}, {"title", "برای کاربر ۱"}});
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(host.wait_for("live://summary", 2).size(), 2u) << "the old feed changed something";
    standin.post("/__test/notifications", {{"userId", 2}, {"title", "برای کاربر ۲"}});
    EXPECT_EQ(host.wait_for("live://summary", 3).size(), 3u);
    // The restart's first summary never alerts; the next one does.
    EXPECT_EQ(host.wait_alerts(1).size(), 1u);
}

TEST_F(LiveFeed, SilentStreamFailsAtTheReadLimitAndReconnects) {
    standin.post("/__test/reset");
    standin.post("/__test/config", {{"keepaliveMs", 60000}});
    auto s = settings();
    s.read_limit = 300ms;
    TestHost host(s);
    host.set_token(standin.token(1));
    start_live_feed(host);
    auto status = host.wait_for("live://status", 3);
    ASSERT_EQ(status.size(), 3u);
    const auto open = std::chrono::duration_cast<std::chrono::milliseconds>(status[1].at - status[0].at).count();
    EXPECT_GE(open, 250);
    EXPECT_LE(open, 2000);  // the read limit, not the stream's first keep-alive a minute later
    EXPECT_EQ(status[1].payload, json(false));
    EXPECT_EQ(status[2].payload, json(true));
    standin.post("/__test/config", {{"keepaliveMs", 25000}});
}

TEST_F(LiveFeed, UntrustedCertificateNeverConnects) {
    standin.post("/__test/reset");
    auto s = settings();
    s.ca_file = "/etc/ssl/certs/ca-certificates.crt";  // public roots: the test CA is not among them
    TestHost host(s);
    host.set_token(standin.token(1));
    start_live_feed(host);
    std::this_thread::sleep_for(400ms);
    EXPECT_TRUE(host.events().empty());
    // The handshake fails before any request is sent.
    EXPECT_TRUE(attempt_times().empty());
}

}  // namespace
