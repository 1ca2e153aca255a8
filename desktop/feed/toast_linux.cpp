// The toast through libnotify (the org.freedesktop.Notifications service of the session bus).
#include <gio/gio.h>
#include <libnotify/notify.h>

#include <algorithm>
#include <vector>

#include "config.hpp"
#include "toast.hpp"

namespace varkolin::desktop {
namespace {

// The action every server takes for a click on the notification itself.
constexpr const char* kDefaultAction = "default";
// Marks the application whose shutdown closes the toasts.
constexpr const char* kShutdownHookKey = "varkolin-toasts-close-at-shutdown";

struct Pending {
    std::function<void(const std::string&)> open;
    std::string launch_url;
};

// A notification the server may still show, with what its click does.
struct Shown {
    NotifyNotification* notification;
    Pending* pending;  // owned by the notification's action
    gulong closed_handler;
};

// Main thread only.
std::vector<Shown>& shown() {
    static std::vector<Shown> list;
    return list;
}

bool server_reads_markup() {
    GList* caps = notify_get_server_caps();
    bool markup = false;
    for (GList* c = caps; c != nullptr; c = c->next)
        if (g_strcmp0(static_cast<const char*>(c->data), "body-markup") == 0) markup = true;
    g_list_free_full(caps, g_free);
    return markup;
}

void on_action(NotifyNotification*, char*, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    if (pending->open) pending->open(pending->launch_url);
}

// The notification lives until the server closes it; the click may come until then.
void on_closed(NotifyNotification* notification, gpointer) {
    auto& list = shown();
    std::erase_if(list, [&](const Shown& s) { return s.notification == notification; });
    g_object_unref(notification);
}

void on_shutdown(GApplication*, gpointer) { close_toasts(); }

// The running application's shutdown closes the toasts (the first time a toast is shown under it).
void close_at_shutdown() {
    GApplication* app = g_application_get_default();
    if (app == nullptr || g_object_get_data(G_OBJECT(app), kShutdownHookKey) != nullptr) return;
    g_object_set_data(G_OBJECT(app), kShutdownHookKey, GINT_TO_POINTER(1));
    g_signal_connect(app, "shutdown", G_CALLBACK(on_shutdown), nullptr);
}

}  // namespace

std::string toast_body_text(const std::string& body, bool markup) {
    if (!markup) return body;
    gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
    std::string out(escaped);
    g_free(escaped);
    return out;
}

void show_toast(const ToastNotice& notice, std::function<void(const std::string&)> open) {
    if (!notify_is_initted() && !notify_init(std::string(kProductName).c_str())) return;
    close_at_shutdown();
    // The summary is plain text to every server; only the body may be read as markup.
    const std::string body = notice.body ? toast_body_text(*notice.body, server_reads_markup()) : std::string();
    NotifyNotification* n = notify_notification_new(notice.title.c_str(), body.empty() ? nullptr : body.c_str(),
                                                    notice.logo_path ? notice.logo_path->c_str() : nullptr);
    if (n == nullptr) return;
    notify_notification_set_app_name(n, std::string(kProductName).c_str());
    // Low urgency: the notification goes to the server's list without a banner where the server makes that
    // difference; no sound of the server's own.
    notify_notification_set_urgency(n, NOTIFY_URGENCY_LOW);
    notify_notification_set_hint(n, "suppress-sound", g_variant_new_boolean(TRUE));
    notify_notification_set_hint(n, "desktop-entry", g_variant_new_string(std::string(kUrlScheme).c_str()));
    auto* pending = new Pending{std::move(open), notice.launch_url};
    notify_notification_add_action(n, kDefaultAction, "دیدن", on_action, pending,
                                   [](gpointer p) { delete static_cast<Pending*>(p); });
    const gulong closed = g_signal_connect(n, "closed", G_CALLBACK(on_closed), nullptr);
    if (!notify_notification_show(n, nullptr)) {
        g_object_unref(n);
        return;
    }
    shown().push_back({n, pending, closed});
}

void close_toasts() {
    auto list = std::move(shown());
    shown().clear();
    for (const Shown& s : list) {
        s.pending->open = nullptr;
        g_signal_handler_disconnect(s.notification, s.closed_handler);
        notify_notification_close(s.notification, nullptr);
        g_object_unref(s.notification);
    }
}

}  // namespace varkolin::desktop
