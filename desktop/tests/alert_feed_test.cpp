// The alert as the live feed runs it, against the stand-in web service: a new notification on the event stream
// leads to the list fetched with the feed's token, the notice chosen, and the popup, the chime and the toast in
// that order; every failure of the list ends the alert silently; an aborted feed stops the alert where it is.
#include "alert_task.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "alert.hpp"
#include "live_host.hpp"
#include "standin.hpp"

using namespace varkolin::desktop;
using varkolin::test::TestHost;
using json = nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace http = boost::beast::http;

namespace {

// The alert's outlets, recording what they were asked to do.
struct Outlets {
    std::mutex mutex;
    std::vector<std::string> calls;  // "popup", "chime", "toast", in the order made
    std::optional<PopupNotice> popup;
    std::optional<std::uint8_t> volume;
    std::optional<PopupNotice> toast;
    std::string toast_url;

    std::vector<std::string> seen() {
        std::lock_guard lock(mutex);
        return calls;
    }
};

// A feed of user 1 whose alerts run the real alert with recording outlets.
class Rig {
public:
    Rig(const LiveFeedSettings& settings, const std::string& token) : alert_settings(settings), host(settings) {
        actions.show_popup = [this](const PopupNotice& n) {
            std::lock_guard lock(out.mutex);
            out.calls.push_back("popup");
            out.popup = n;
            if (on_popup) on_popup();
        };
        actions.chime = [this](std::uint8_t volume) {
            std::lock_guard lock(out.mutex);
            out.calls.push_back("chime");
            out.volume = volume;
        };
        actions.show_toast = [this](const PopupNotice& n, const std::string& url) {
            std::lock_guard lock(out.mutex);
            out.calls.push_back("toast");
            out.toast = n;
            out.toast_url = url;
        };
        host.alert = [this](const SecretText& t, const std::optional<std::string>& threshold,
                            const std::atomic<bool>& aborted) {
            return run_alert(alert_settings, host.live(), popup, actions, t, threshold, aborted);
        };
        host.set_token(token);
    }

    // Starts the feed and waits for its first summary, which never alerts.
    bool start() {
        start_live_feed(host);
        return host.wait_for("live://summary", 1).size() == 1;
    }

    LiveFeedSettings alert_settings;
    Popup popup;
    Outlets out;
    AlertActions actions;
    std::function<void()> on_popup;  // runs inside the popup outlet
    // Last, so that it goes first: its feed, and any alert in it, ends before the outlets do.
    TestHost host;
};

class AlertFeed : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(standin.up()) << "the stand-in did not start";
        standin.post("/__test/reset");
        standin.call(http::verb::delete_, "/__test/script");
        standin.call(http::verb::delete_, "/__test/requests");
        token = standin.token(1);
    }

    static LiveFeedSettings settings() {
        LiveFeedSettings s;
        s.host = standin.host();
        s.ca_file = TEST_CA_FILE;
        s.first_wait = 100ms;
        s.longest_wait = 400ms;
        return s;
    }
    // The requests for the notification list the stand-in has seen.
    static std::vector<json> list_requests() {
        std::vector<json> out;
        const json log = standin.call(http::verb::get, "/__test/requests").second["data"];
        for (auto& r : log)
            if (r["path"] == "/api/dashboard/notifications") out.push_back(r);
        return out;
    }
    static void add_notification(const json& fields) {
        json body = fields;
        body["userId"] = 1;
        standin.post("/__test/notifications", body);
    }

    std::string token;
    static inline varkolin::test::Standin standin;
};

TEST_F(AlertFeed, NewNotificationRaisesPopupChimeAndToastWithTheChosenNotice) {
    Rig rig(settings(), token);
    rig.host.live().volume = 35;
    ASSERT_TRUE(rig.start());
    const std::string first_time = rig.host.wait_for("live://summary", 1)[0].payload["latestUnreadAt"];

    add_notification({{"title", "دعوت به لابی"},
                      {"body", "نیلوفر <b>تو</b> رو دعوت کرد & منتظره"},
                      {"link", "/dashboard/lobbies/12"}});
    ASSERT_TRUE(rig.host.wait_alerts_done(1));
    // The feed's token and the time before the new one as the threshold.
    ASSERT_EQ(rig.host.alerts().size(), 1u);
    EXPECT_EQ(rig.host.alerts()[0].first, token);
    EXPECT_EQ(rig.host.alerts()[0].second, first_time);

    // The older unread demo notice comes after the threshold's time: the new one is chosen.
    EXPECT_EQ(rig.out.seen(), (std::vector<std::string>{"popup", "chime", "toast"}));
    ASSERT_TRUE(rig.out.popup);
    EXPECT_EQ(write_popup_notice(*rig.out.popup).dump(),
              R"({"title":"دعوت به لابی","body":"نیلوفر <b>تو</b> رو دعوت کرد & منتظره",)"
              R"("link":"/dashboard/lobbies/12"})");
    EXPECT_EQ(rig.out.volume, std::uint8_t{35});
    ASSERT_TRUE(rig.out.toast);
    EXPECT_EQ(rig.out.toast->title, "دعوت به لابی");
    EXPECT_EQ(rig.out.toast_url, "varkolin://open?link=%2Fdashboard%2Flobbies%2F12");
    // The popup page asks for the same notice.
    auto current = rig.popup.copy();
    ASSERT_TRUE(current);
    EXPECT_EQ(write_popup_notice(*current), write_popup_notice(*rig.out.popup));

    // One request for the list, with the bearer token (the stand-in answers user 1's list only for user 1's).
    auto requests = list_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "GET");
    EXPECT_EQ(requests[0]["bearer"], true);

    // Sound off, and a notice without body or link: popup and toast only; the toast opens the plain URL.
    rig.host.live().sound_enabled = false;
    add_notification({{"title", "دومی"}});
    ASSERT_TRUE(rig.host.wait_alerts_done(2));
    EXPECT_EQ(rig.out.seen(), (std::vector<std::string>{"popup", "chime", "toast", "popup", "toast"}));
    EXPECT_EQ(write_popup_notice(*rig.out.popup).dump(), R"({"title":"دومی","body":null,"link":null})");
    EXPECT_EQ(rig.out.toast_url, "varkolin://open");
}

TEST_F(AlertFeed, ChoosesTheFirstUnreadNoticeNewerThanTheThreshold) {
    Rig rig(settings(), token);
    ASSERT_TRUE(rig.start());
    // The list as the service might send it: read, unread but older than the threshold, then the one to show.
    const json list = {{"status", 200},
                       {"data",
                        {{{"id", 1}, {"title", "خوانده"}, {"read", true}, {"createdAt", "9999-01-01T00:00:00.000Z"}},
                         {{"id", 2}, {"title", "قدیمی"}, {"read", false}, {"createdAt", "2000-01-01T00:00:00.000Z"}},
                         {{"id", 3},
                          {"type", "NEW_MESSAGE"},
                          {"title", "این یکی"},
                          {"body", nullptr},
                          {"link", "/a b"},
                          {"read", false},
                          {"createdAt", "9999-01-01T00:00:00.000Z"}}}}};
    standin.post("/__test/script", {{"path", "/api/dashboard/notifications"}, {"status", 200}, {"body", list}});
    add_notification({{"title", "تازه"}});
    ASSERT_TRUE(rig.host.wait_alerts_done(1));
    ASSERT_TRUE(rig.out.popup);
    EXPECT_EQ(write_popup_notice(*rig.out.popup).dump(), R"({"title":"این یکی","body":null,"link":"/a b"})");
    EXPECT_EQ(rig.out.toast_url, "varkolin://open?link=%2Fa+b");
}

TEST_F(AlertFeed, EveryFailureOfTheListEndsTheAlertSilently) {
    const json unread = {{"title", "x"}, {"read", false}, {"createdAt", "9999-01-01T00:00:00.000Z"}};
    json no_time = unread;
    no_time.erase("createdAt");
    json all_read = unread;
    all_read["read"] = true;
    json number_title = unread;
    number_title["title"] = 5;
    const std::vector<std::pair<std::string, json>> cases = {
        {"rejected", {{"status", 401}}},
        {"server error", {{"status", 500}}},
        {"connection dropped", {{"drop", true}}},
        {"an item without its time", {{"status", 200}, {"body", {{"data", {unread, no_time}}}}}},
        {"a title of the wrong type", {{"status", 200}, {"body", {{"data", {number_title}}}}}},
        {"no list", {{"status", 200}, {"body", {{"data", nullptr}}}}},
        {"a text instead of the envelope", {{"status", 200}, {"body", "<html>"}}},
        {"everything read", {{"status", 200}, {"body", {{"data", {all_read}}}}}},
    };
    Rig rig(settings(), token);
    ASSERT_TRUE(rig.start());
    std::size_t done = 0;
    for (const auto& [name, reply] : cases) {
        json script = reply;
        script["path"] = "/api/dashboard/notifications";
        standin.post("/__test/script", script);
        add_notification({{"title", name}});
        ASSERT_TRUE(rig.host.wait_alerts_done(++done)) << name;
        EXPECT_TRUE(rig.out.seen().empty()) << name;
        EXPECT_FALSE(rig.popup.copy()) << name;
    }
    // The feed stayed connected throughout, and the next good list is shown.
    auto status = rig.host.wait_for("live://status", 1);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].payload, true);
    EXPECT_EQ(list_requests().size(), cases.size());
    add_notification({{"title", "بالاخره"}});
    ASSERT_TRUE(rig.host.wait_alerts_done(++done));
    EXPECT_EQ(rig.out.seen(), (std::vector<std::string>{"popup", "chime", "toast"}));
}

TEST_F(AlertFeed, AbortedFeedCancelsTheListRequestAtOnce) {
    auto s = settings();
    s.read_limit = 300s;  // only the abort can end the wait below in time
    Rig rig(s, token);
    ASSERT_TRUE(rig.start());
    // The list's answer is held back for longer than the test waits.
    standin.post("/__test/script", {{"path", "/api/dashboard/notifications"}, {"status", 200}, {"delayMs", 120000}});
    add_notification({{"title", "در راه"}});
    const auto end = Clock::now() + 30s;
    while (list_requests().empty() && Clock::now() < end) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(list_requests().size(), 1u);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(rig.host.alerts_done(), 0u) << "the alert should be waiting for the list";

    const auto stopped = Clock::now();
    rig.host.set_token(std::nullopt);
    stop_live_feed(rig.host);
    ASSERT_TRUE(rig.host.wait_alerts_done(1, 60s)) << "the alert went on waiting for the list";
    EXPECT_LT(Clock::now() - stopped, 60s);  // the list's answer is 120 s away
    EXPECT_TRUE(rig.out.seen().empty());
    EXPECT_FALSE(rig.popup.copy());
}

TEST_F(AlertFeed, AbortDuringTheOutletsStopsAtTheNextStep) {
    Rig rig(settings(), token);
    // Signed out while the popup is being shown: neither chime nor toast follows.
    rig.on_popup = [&rig] { stop_live_feed(rig.host); };
    ASSERT_TRUE(rig.start());
    add_notification({{"title", "نیمه‌کاره"}});
    ASSERT_TRUE(rig.host.wait_alerts_done(1));
    EXPECT_EQ(rig.out.seen(), (std::vector<std::string>{"popup"}));
    // And the feed is gone: a later notification raises nothing.
    add_notification({{"title", "بعدی"}});
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(rig.host.alerts().size(), 1u);
}

}  // namespace
