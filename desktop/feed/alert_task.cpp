/*
 * Fetches the notification list over HTTPS with the feed's token and reads it strictly. It then
 * picks the notice and stores it as the popup's current notice. After that it raises the popup,
 * chime and toast through the caller's actions. fetch_list returns a body only when the whole
 * reply was read within kMaxNotificationListBytes. run_alert checks `aborted` between steps, so a
 * stopped feed ends the alert at its next step.
 */
#include "alert_task.hpp"

#include <array>

#include "alert.hpp"
#include "https_get.hpp"

namespace varkolin::desktop {
namespace {

namespace net = boost::asio;

constexpr std::string_view kListTarget = "/api/dashboard/notifications";

// The list's reply body, or none when it cannot be had (no connection, an error status, too large, aborted).
net::awaitable<std::optional<std::string>> fetch_list(const LiveFeedSettings& settings, const SecretText& token,
                                                      const std::atomic<bool>& aborted) {
    auto client = HttpsClient::make(settings.ca_file);
    if (!client) co_return std::nullopt;
    HttpsGet get;
    get.host = settings.host;
    get.target = kListTarget;
    get.accept = "application/json";
    get.user_agent = app_user_agent();
    get.bearer = &token;
    get.step_limit = settings.read_limit;
    auto response = co_await client->get(get, aborted);
    if (!response) co_return std::nullopt;
    // The status is judged before any byte of the body is read.
    if (notification_status_ends_alert(response->status())) co_return std::nullopt;
    const auto length = response->content_length();
    // A declared length over the limit ends the fetch at once; the running size check below still
    // covers replies with no declared length.
    if (length && *length > kMaxNotificationListBytes) co_return std::nullopt;
    std::string body;
    std::array<char, 8192> chunk;
    while (!response->done()) {
        auto got = co_await response->read_some(chunk, aborted);
        if (!got) co_return std::nullopt;
        body.append(chunk.data(), *got);
        // Checked after each append, so the body can pass the limit by less than one 8192-byte
        // chunk before the fetch gives up.
        if (body.size() > kMaxNotificationListBytes) co_return std::nullopt;
    }
    co_return body;
}

}  // namespace

net::awaitable<void> run_alert(const LiveFeedSettings& settings, Live& live, Popup& popup, const AlertActions& actions,
                               const SecretText& token, const std::optional<std::string>& threshold,
                               const std::atomic<bool>& aborted) {
    // 1 to 3: the list.
    auto body = co_await fetch_list(settings, token, aborted);
    if (!body || aborted) co_return;
    auto list = read_notification_list(*body);
    // An unreadable body and a reply whose `data` is absent or null both end the alert here.
    if (!list || !*list) co_return;
    // 4: the notice.
    const ServerNotification* chosen = choose_notification(**list, threshold);
    if (chosen == nullptr) co_return;
    PopupNotice notice = popup_notice_of(*chosen);
    {
        // The notice is stored before the abort check below, so it stays the popup's current
        // notice even when the alert stops before showing it.
        std::lock_guard lock(popup.mutex);
        popup.current = notice;
    }
    // 5 to 7: popup, chime, toast; each goes on whatever the one before did.
    if (aborted) co_return;
    if (actions.show_popup) actions.show_popup(notice);
    if (aborted) co_return;
    // The sound switch and volume are read at this moment, not when the fetch began.
    if (live.sound_enabled.load() && actions.chime) actions.chime(live.volume.load());
    if (aborted) co_return;
    if (actions.show_toast) actions.show_toast(notice, launch_url(notice.link));
}

}  // namespace varkolin::desktop
