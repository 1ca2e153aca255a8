#include "alert_task.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "alert.hpp"
#include "service_request.hpp"
#include "tls.hpp"

namespace varkolin::desktop {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

constexpr std::string_view kListTarget = "/api/dashboard/notifications";

// The list's reply body, or none when it cannot be had (no connection, an error status, too large, aborted).
net::awaitable<std::optional<std::string>> fetch_list(const LiveFeedSettings& settings, const SecretText& token,
                                                      const std::atomic<bool>& aborted) {
    boost::system::error_code ec;
    auto tls = verified_client_context(settings.ca_file, ec);
    if (ec) co_return std::nullopt;
    ServiceStream stream(co_await net::this_coro::executor, tls);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(kMaxNotificationListBytes);
    const ServiceGet get{settings.host, kListTarget, "application/json", settings.read_limit};
    if (!co_await service_get(stream, buffer, parser, get, token, aborted)) co_return std::nullopt;
    if (notification_status_ends_alert(parser.get().result_int())) co_return std::nullopt;
    while (!parser.is_done()) {
        beast::get_lowest_layer(stream).expires_after(settings.read_limit);
        auto [rec, n] = co_await http::async_read_some(stream, buffer, parser, net::as_tuple(net::use_awaitable));
        if (rec || aborted) co_return std::nullopt;
    }
    co_return std::move(parser.get().body());
}

}  // namespace

net::awaitable<void> run_alert(const LiveFeedSettings& settings, Live& live, Popup& popup, const AlertActions& actions,
                               const SecretText& token, const std::optional<std::string>& threshold,
                               const std::atomic<bool>& aborted) {
    // 1 to 3: the list.
    auto body = co_await fetch_list(settings, token, aborted);
    if (!body || aborted) co_return;
    auto list = read_notification_list(*body);
    if (!list || !*list) co_return;
    // 4: the notice.
    const ServerNotification* chosen = choose_notification(**list, threshold);
    if (chosen == nullptr) co_return;
    PopupNotice notice = popup_notice_of(*chosen);
    {
        std::lock_guard lock(popup.mutex);
        popup.current = notice;
    }
    // 5 to 7: popup, chime, toast; each goes on whatever the one before did.
    if (aborted) co_return;
    if (actions.show_popup) actions.show_popup(notice);
    if (aborted) co_return;
    if (live.sound_enabled.load() && actions.chime) actions.chime(live.volume.load());
    if (aborted) co_return;
    if (actions.show_toast) actions.show_toast(notice, launch_url(notice.link));
}

}  // namespace varkolin::desktop
