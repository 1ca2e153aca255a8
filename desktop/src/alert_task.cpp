/*
 * Fetches the notification list over HTTPS and turns a newer unread notification into a popup, a
 * chime and a toast. run_alert drives the work: fetch_list resolves, connects, handshakes, sends
 * one authorised GET and reads the body, while `aborted` is checked after every wait. The chosen
 * notice is stored in `popup.current` under its mutex before any action runs. The actions then run
 * in order and stop as soon as `aborted` is set.
 */
#include "alert_task.hpp"

#include <sodium.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "alert.hpp"
#include "config.hpp"
#include "tls.hpp"

namespace varkolin::desktop {
namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

// Path of the GET on the service host; the Host header carries `settings.host` with its port, if
// it has one.
constexpr std::string_view list_target = "/api/dashboard/notifications";

// The list's reply body, or none when it cannot be had (no connection, an error status, too large, aborted).
net::awaitable<std::optional<std::string>> fetch_list(const LiveFeedSettings& settings, const SecretText& token,
                                                     const std::atomic<bool>& aborted) {
    boost::system::error_code ec;
    // Without a client context there is no request; a bad or unreadable CA file ends the fetch
    // with none.
    auto tls = verified_client_context(settings.ca_file, ec);
    if (ec) co_return std::nullopt;
    // `name` is the host without its port and is used both for resolving and for the TLS name
    // check; for "host:8443" the port is "8443", and with no port it is "443".
    const auto [name, port] = split_service_host(settings.host);
    auto ex = co_await net::this_coro::executor;
    beast::ssl_stream<beast::tcp_stream> stream(ex, tls);
    auto& tcp_layer = beast::get_lowest_layer(stream);
    // expect_host sets up the stream to check `name` during the handshake; if that cannot be set
    // up, the fetch gives up before any connection is made.
    if (!expect_host(stream, name)) co_return std::nullopt;

    tcp::resolver resolver(ex);
    auto [rec, endpoints] = co_await resolver.async_resolve(name, port, net::as_tuple(net::use_awaitable));
    if (rec || aborted) co_return std::nullopt;
    // Each step gets its own `read_limit` deadline, reset before the connect, the handshake, the
    // write and every read, so a slow peer fails the step it stalls in.
    tcp_layer.expires_after(settings.read_limit);
    auto [cec, ep] = co_await tcp_layer.async_connect(endpoints, net::as_tuple(net::use_awaitable));
    if (cec || aborted) co_return std::nullopt;
    tcp_layer.expires_after(settings.read_limit);
    auto [hec] = co_await stream.async_handshake(ssl::stream_base::client, net::as_tuple(net::use_awaitable));
    if (hec || aborted) co_return std::nullopt;

    // 11 is HTTP/1.1; the empty body makes this a bare GET.
    http::request<http::empty_body> req{http::verb::get, std::string(list_target), 11};
    req.set(http::field::host, settings.host);
    req.set(http::field::user_agent, "Varkolin-App/" + std::string(app_version));
    req.set(http::field::accept, "application/json");
    std::string bearer = "Bearer ";
    bearer += token.view();
    req.set(http::field::authorization, bearer);
    // The local copy of the token text is wiped at once; the request keeps its own copy in the
    // Authorization field until the write has finished.
    wipe(bearer);
    tcp_layer.expires_after(settings.read_limit);
    auto [wec, wn] = co_await http::async_write(stream, req, net::as_tuple(net::use_awaitable));
    // Once the request is written, the header value inside the request is zeroed in place,
    // whatever the write's outcome.
    if (auto it = req.find(http::field::authorization); it != req.end()) {
        auto v = it->value();
        sodium_memzero(const_cast<char*>(v.data()), v.size());
    }
    if (wec || aborted) co_return std::nullopt;

    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // A body longer than `max_notification_list_bytes` makes a read fail, and the fetch then
    // returns none instead of a partial list.
    parser.body_limit(max_notification_list_bytes);
    tcp_layer.expires_after(settings.read_limit);
    auto [rhec, rhn] = co_await http::async_read_header(stream, buffer, parser, net::as_tuple(net::use_awaitable));
    if (rhec || aborted) co_return std::nullopt;
    // The status is checked as soon as the header is in, so no body is read for a status that
    // notification_status_ends_alert rejects.
    if (notification_status_ends_alert(parser.get().result_int())) co_return std::nullopt;
    // Reads continue until the parser reports the whole body; an error or an abort on any read
    // discards what was read so far.
    while (!parser.is_done()) {
        tcp_layer.expires_after(settings.read_limit);
        auto [rec2, n] = co_await http::async_read_some(stream, buffer, parser, net::as_tuple(net::use_awaitable));
        if (rec2 || aborted) co_return std::nullopt;
    }
    // The body is moved out of the parser, which goes out of scope right after.
    co_return std::move(parser.get().body());
}

}  // namespace

// One alert round: at most one notice is shown, and `threshold` is passed to choose_notification
// to pick which notification qualifies. It returns early, with nothing shown, when the fetch
// fails, the list cannot be read, nothing is chosen or `aborted` is set.
net::awaitable<void> run_alert(const LiveFeedSettings& settings, Live& live, Popup& popup, const AlertActions& actions,
                               const SecretText& token, const std::optional<std::string>& threshold,
                               const std::atomic<bool>& aborted) {
    // 1 to 3: the list.
    auto body = co_await fetch_list(settings, token, aborted);
    // The abort check here covers an abort that arrived after the fetch's last check.
    if (!body || aborted) co_return;
    auto list = read_notification_list(*body);
    // read_notification_list gives a doubly optional result; both layers must hold a value before
    // a notification is chosen.
    if (!list || !*list) co_return;
    // 4: the notice.
    const ServerNotification* chosen = choose_notification(**list, threshold);
    if (chosen == nullptr) co_return;
    PopupNotice notice = popup_notice_of(*chosen);
    {
        // The notice is stored before the popup is shown, so whatever reads `popup.current` from
        // the popup finds the notice already in place.
        std::lock_guard lock(popup.mutex);
        popup.current = notice;
    }
    // 5 to 7: popup, chime, toast; each goes on whatever the one before did.
    if (aborted) co_return;
    if (actions.show_popup) actions.show_popup(notice);
    if (aborted) co_return;
    // Any of the three actions may be left empty and is then skipped. The chime plays only while
    // sound is enabled, at the volume read at that moment.
    if (live.sound_enabled.load() && actions.chime) actions.chime(live.volume.load());
    if (aborted) co_return;
    if (actions.show_toast) actions.show_toast(notice, launch_url(notice.link));
}

}  // namespace varkolin::desktop
