#include "shell.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <libayatana-appindicator/app-indicator.h>

#include <varkolin/service_host.hpp>

#include "alert_task.hpp"
#include "bridge.hpp"
#include "chime.hpp"
#include "pool.hpp"
#include "deeplink.hpp"
#include "toast.hpp"
#include "token.hpp"
#include "xdg.hpp"

namespace varkolin::desktop {

using json = nlohmann::ordered_json;

// Calls larger than this are refused unread: the page never needs more, and a runaway script gains nothing.
constexpr std::size_t max_call_bytes = 4 * 1024 * 1024;
// Deeper nesting than any call needs is refused.
constexpr int max_call_depth = 64;
// Width of the frameless window's edge that resizes it.
constexpr int resize_border = 5;
// The popup's distance from the work area's right and bottom edges, in logical pixels.
constexpr int popup_margin = 12;
// The action a second start hands its arguments to the first through.
constexpr std::string_view second_start_action = "second-start";

struct WebWindow {
    Shell* shell = nullptr;
    std::string label;
    GtkWindow* window = nullptr;
    GtkWidget* frame = nullptr;
    WebKitWebView* view = nullptr;
    bool resizable = false;
    // The last button press in the page, for the title bar's drag region.
    guint press_button = 0;
    gint press_x = 0, press_y = 0;
    guint32 press_time = 0;
};

namespace {

bool same_origin(const char* uri_text) {
    if (uri_text == nullptr) return false;
    GUri* uri = g_uri_parse(uri_text, G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr) return false;
    const char* host = g_uri_get_host(uri);
    const bool ours = g_strcmp0(g_uri_get_scheme(uri), std::string(ui_scheme).c_str()) == 0 && host != nullptr &&
                      std::string_view(host) == ui_host && g_uri_get_port(uri) == -1;
    g_uri_unref(uri);
    return ours;
}

std::string page_url(std::string_view page) { return ui_origin() + std::string(page); }

// One call's answer back to the page; any thread may answer, the reply itself is finished on the main thread.
class ReplySlot {
public:
    ReplySlot(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~ReplySlot() {
        if (reply_ != nullptr) webkit_script_message_reply_unref(reply_);
        if (context_ != nullptr) g_object_unref(context_);
    }
    ReplySlot(const ReplySlot&) = delete;
    ReplySlot& operator=(const ReplySlot&) = delete;

    // The answer is made in the context of the call's own message: a context of its own per answer would start
    // and tear down a JavaScript VM each time, which WebKit's allocator does not survive for long.
    static Respond responder(WebKitScriptMessageReply* reply, JSCContext* context) {
        auto slot = std::make_shared<ReplySlot>(reply, context);
        return [slot](Answer answer) {
            if (slot->answered_.exchange(true)) return;
            json out;
            if (answer) {
                out["ok"] = true;
                out["value"] = std::move(answer).value();
            } else {
                out["ok"] = false;
                out["error"] = answer.error().message();
            }
            auto* job = new std::pair<std::shared_ptr<ReplySlot>, std::string>(
                slot, out.dump(-1, ' ', true, json::error_handler_t::replace));
            g_main_context_invoke_full(
                nullptr, G_PRIORITY_DEFAULT,
                [](gpointer data) -> gboolean {
                    auto* j = static_cast<std::pair<std::shared_ptr<ReplySlot>, std::string>*>(data);
                    JSCValue* value = jsc_value_new_string(j->first->context_, j->second.c_str());
                    webkit_script_message_reply_return_value(j->first->reply_, value);
                    // Released here, on the main thread, whichever thread drops the slot last.
                    webkit_script_message_reply_unref(j->first->reply_);
                    j->first->reply_ = nullptr;
                    g_object_unref(value);
                    g_object_unref(j->first->context_);
                    j->first->context_ = nullptr;
                    return G_SOURCE_REMOVE;
                },
                job, [](gpointer data) { delete static_cast<std::pair<std::shared_ptr<ReplySlot>, std::string>*>(data); });
        };
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    std::atomic<bool> answered_{false};
};

GdkRGBA to_rgba(Rgba c) { return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0}; }

void apply_background(GtkWidget* widget, Rgba c) {
    GtkCssProvider* css = gtk_css_provider_new();
    char text[96];
    std::snprintf(text, sizeof text, "* { background-color: #%02x%02x%02x; }", c.r, c.g, c.b);
    gtk_css_provider_load_from_data(css, text, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

// Which resize edge a point of the frame is on, if any.
std::optional<GdkWindowEdge> edge_at(GtkWidget* frame, double x, double y) {
    const int w = gtk_widget_get_allocated_width(frame), h = gtk_widget_get_allocated_height(frame);
    const bool left = x < resize_border, right = x >= w - resize_border;
    const bool top = y < resize_border, bottom = y >= h - resize_border;
    if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
    if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
    if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
    if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
    if (top) return GDK_WINDOW_EDGE_NORTH;
    if (bottom) return GDK_WINDOW_EDGE_SOUTH;
    if (left) return GDK_WINDOW_EDGE_WEST;
    if (right) return GDK_WINDOW_EDGE_EAST;
    return std::nullopt;
}

const char* cursor_name(GdkWindowEdge edge) {
    switch (edge) {
        case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
        case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
        case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
        case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
        case GDK_WINDOW_EDGE_NORTH: return "n-resize";
        case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
        case GDK_WINDOW_EDGE_WEST: return "w-resize";
        case GDK_WINDOW_EDGE_EAST: return "e-resize";
    }
    return "default";
}

bool window_state(GtkWindow* window, GdkWindowState flag) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    return gdk != nullptr && (gdk_window_get_state(gdk) & flag) != 0;
}

// Runs `fn` on the main thread from its event loop, always queued: unlike g_main_context_invoke it never runs on
// the calling thread when the loop happens not to be running.
void post_to_main(GSourceFunc fn, gpointer data, GDestroyNotify destroy) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, fn, data, destroy);
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

#ifdef VARKOLIN_WEBVIEW_TEST_CA
// Test builds against the stand-in: the webview's network process trusts only the system's roots, so the service's
// certificate is verified here against the test authority and, once it passes, accepted for that host. Gives the
// verified certificate (a new reference), or null when the service cannot be reached or does not pass.
GTlsCertificate* verified_test_service_certificate(std::string& host_name) {
    GError* error = nullptr;
    const std::string host(service_host());
    GSocketConnectable* address = g_network_address_parse(host.c_str(), 443, &error);
    GTlsDatabase* ca = address ? g_tls_file_database_new(VARKOLIN_WEBVIEW_TEST_CA, &error) : nullptr;
    GSocketClient* client = g_socket_client_new();
    g_socket_client_set_timeout(client, 5);
    GSocketConnection* tcp = ca ? g_socket_client_connect(client, address, nullptr, &error) : nullptr;
    GIOStream* tls = tcp ? g_tls_client_connection_new(G_IO_STREAM(tcp), address, &error) : nullptr;
    GTlsCertificate* certificate = nullptr;
    if (tls != nullptr) {
        g_tls_connection_set_database(G_TLS_CONNECTION(tls), ca);
        if (g_tls_connection_handshake(G_TLS_CONNECTION(tls), nullptr, &error)) {
            certificate = g_tls_connection_get_peer_certificate(G_TLS_CONNECTION(tls));
            if (certificate != nullptr) g_object_ref(certificate);
            host_name = g_network_address_get_hostname(G_NETWORK_ADDRESS(address));
        }
        g_io_stream_close(tls, nullptr, nullptr);
        g_object_unref(tls);
    }
    if (error != nullptr) g_error_free(error);
    if (tcp != nullptr) g_object_unref(tcp);
    g_object_unref(client);
    if (ca != nullptr) g_object_unref(ca);
    if (address != nullptr) g_object_unref(address);
    return certificate;
}

// Accepts `certificate` for `host` in the webview; on the main thread.
void allow_certificate(WebKitWebContext* ctx, GTlsCertificate* certificate, const std::string& host) {
    webkit_web_context_allow_tls_certificate_for_host(ctx, certificate, host.c_str());
}
#endif

}  // namespace

// GObject signal handlers, which reach the shell's private parts.
struct ShellCallbacks {
    static void serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
        auto* shell = static_cast<Shell*>(data);
        const char* path = webkit_uri_scheme_request_get_path(request);
        std::optional<std::string_view> bytes;
        if (same_origin(webkit_uri_scheme_request_get_uri(request)) && path != nullptr)
            bytes = shell->context_.assets.find(path);
        if (!bytes) {
            GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        GInputStream* stream = g_memory_input_stream_new_from_data(bytes->data(), static_cast<gssize>(bytes->size()),
                                                                   nullptr);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
        webkit_uri_scheme_response_set_status(response, 200, "OK");
        // The header set replaces what set_content_type would give, so the type travels in it.
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type",
                                    std::string(content_type_for(EmbeddedAssets::resolve(path))).c_str());
        soup_message_headers_append(headers, "Content-Security-Policy", shell->context_.csp.c_str());
        soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
        soup_message_headers_append(headers, "Cache-Control", "no-cache");
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
    }

    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data) {
        auto* w = static_cast<WebWindow*>(data);
        Respond respond = ReplySlot::responder(reply, jsc_value_get_context(value));
        // Only the interface's own pages may use the bridge.
        if (!same_origin(webkit_web_view_get_uri(w->view))) {
            respond(Error("the command bridge answers only the interface's own pages"));
            return TRUE;
        }
        if (!jsc_value_is_string(value)) {
            respond(Error("a call must be a JSON text"));
            return TRUE;
        }
        gchar* text = jsc_value_to_string(value);
        std::string message(text);
        g_free(text);
        w->shell->handle_call(*w, message, std::move(respond));
        return TRUE;
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
        auto* w = static_cast<WebWindow*>(data);
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && same_origin(uri)) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        // Never leave the interface; a link the user follows opens in the system browser when its scheme is one
        // the window may open.
        webkit_policy_decision_ignore(decision);
        const bool followed = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                              type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
        if (uri != nullptr && followed && webkit_navigation_action_is_user_gesture(action) &&
            w->shell->context_.capabilities.allows_url(w->label, uri))
            g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
        return TRUE;
    }

    static gboolean on_view_press(GtkWidget*, GdkEventButton* event, gpointer data) {
        auto* w = static_cast<WebWindow*>(data);
        w->press_button = event->button;
        w->press_x = static_cast<gint>(event->x_root);
        w->press_y = static_cast<gint>(event->y_root);
        w->press_time = event->time;
        return FALSE;
    }

    static gboolean on_view_release(GtkWidget*, GdkEventButton*, gpointer data) {
        static_cast<WebWindow*>(data)->press_button = 0;
        return FALSE;
    }

    static gboolean on_frame_press(GtkWidget* frame, GdkEventButton* event, gpointer data) {
        auto* w = static_cast<WebWindow*>(data);
        if (!w->resizable || event->button != 1 || window_state(w->window, GDK_WINDOW_STATE_MAXIMIZED)) return FALSE;
        auto edge = edge_at(frame, event->x, event->y);
        if (!edge) return FALSE;
        gtk_window_begin_resize_drag(w->window, *edge, static_cast<gint>(event->button),
                                     static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
        return TRUE;
    }

    static gboolean on_frame_motion(GtkWidget* frame, GdkEventMotion* event, gpointer data) {
        auto* w = static_cast<WebWindow*>(data);
        GdkWindow* gdk = gtk_widget_get_window(frame);
        if (gdk == nullptr) return FALSE;
        auto edge = edge_at(frame, event->x, event->y);
        GdkCursor* cursor = (w->resizable && edge) ? gdk_cursor_new_from_name(gdk_window_get_display(gdk),
                                                                               cursor_name(*edge))
                                                    : nullptr;
        gdk_window_set_cursor(gdk, cursor);
        if (cursor != nullptr) g_object_unref(cursor);
        return FALSE;
    }

    static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
        auto* w = static_cast<WebWindow*>(data);
        if (w->label != "main") return FALSE;
        // Closing the main window only hides it; the program lives on in the tray. Without a tray host nothing
        // could bring the window back, so closing it ends the program the way the tray's quit does.
        if (!w->shell->tray_host_) {
            w->shell->quit();
            return TRUE;
        }
        gtk_widget_hide(widget);
        return TRUE;
    }

    static void on_tray_host(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
        static_cast<Shell*>(data)->tray_host_ = owner != nullptr;
    }
    static void on_tray_host_gone(GDBusConnection*, const gchar*, gpointer data) {
        static_cast<Shell*>(data)->tray_host_ = false;
    }

    static void on_destroy(GtkWidget*, gpointer data) {
        auto* w = static_cast<WebWindow*>(data);
        Shell* shell = w->shell;
        auto it = shell->windows_.find(w->label);
        if (it == shell->windows_.end() || it->second.get() != w) return;
        // Nothing that outlives the window may still reach its record.
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(w->view), w);
        g_signal_handlers_disconnect_by_data(w->view, w);
        g_signal_handlers_disconnect_by_data(w->frame, w);
        g_signal_handlers_disconnect_by_data(w->window, w);
        shell->windows_.erase(it);
    }

    static void on_activate(GApplication*, gpointer data) {
        auto* shell = static_cast<Shell*>(data);
        if (shell->set_up_) return;
        shell->set_up_ = true;
        g_application_hold(G_APPLICATION(shell->app_));
        if (auto done = shell->setup_app(); !done) {
            std::fprintf(stderr, "%s\n", done.error().full().c_str());
            std::abort();
        }
        if (shell->hooks_.after_setup) shell->hooks_.after_setup(*shell);
    }

    // A second start's own argument list, exactly as it was given.
    static void on_second_start(GSimpleAction*, GVariant* parameter, gpointer data) {
        gsize n = 0;
        const gchar** raw = g_variant_get_strv(parameter, &n);
        std::vector<std::string> args(raw, raw + n);
        g_free(raw);
        static_cast<Shell*>(data)->on_second_instance(args);
    }

    static void on_quit_action(GSimpleAction*, GVariant*, gpointer data) { static_cast<Shell*>(data)->quit(); }

    static void on_tray_open(GtkMenuItem*, gpointer data) { static_cast<Shell*>(data)->show_main_window(); }
    static void on_tray_quit(GtkMenuItem*, gpointer data) { static_cast<Shell*>(data)->quit(); }
};

Shell::Shell(AppContext context, std::vector<std::string> args, GtkApplication* app)
    : context_(std::move(context)), args_(std::move(args)), autostart_(AutostartEnv::from_system()), app_(app) {
    runtime_work_.emplace(runtime_.get_executor());
    runtime_thread_ = std::thread([this] { runtime_.run(); });
}

Shell::~Shell() {
    // Every wait that has no bound of its own ends now: a download, an open pkexec prompt. The keyring's unlock
    // prompt is left to the player: gnome-keyring aborts when a prompt it is showing is dismissed by its caller.
    closing_ = true;
    updater_.cancel();
    if (trust_thread_.joinable()) trust_thread_.join();
    if (tray_watch_ != 0) g_bus_unwatch_name(tray_watch_);
    long_waits_.join();
    // The keyring's thread normally ends at once; one still held by an unlock prompt after a second is left to the
    // process's end rather than holding the quit back (its store is then never freed).
    {
        auto idle = std::make_shared<std::promise<void>>();
        auto done = idle->get_future();
        boost::asio::post(keyring_->pool, [idle] { idle->set_value(); });
        if (done.wait_for(std::chrono::seconds(1)) == std::future_status::ready)
            delete keyring_;
        else
            keyring_->pool.stop();
        keyring_ = nullptr;
    }
    blocking_.stop();
    runtime_work_.reset();
    runtime_.stop();
    if (runtime_thread_.joinable()) runtime_thread_.join();
    // A blocking step still running posts its answer to the stopped run time, which must still exist then.
    blocking_.join();
    // Windows go before their records, with nothing left connected that could reach a freed record.
    auto windows = std::move(windows_);
    for (auto& [label, w] : windows) {
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(w->view), w.get());
        g_signal_handlers_disconnect_by_data(w->view, w.get());
        g_signal_handlers_disconnect_by_data(w->frame, w.get());
        g_signal_handlers_disconnect_by_data(w->window, w.get());
        gtk_widget_destroy(GTK_WIDGET(w->window));
    }
    windows.clear();
    if (tray_ != nullptr) g_object_unref(tray_);
    if (web_context_ != nullptr) g_object_unref(web_context_);
    if (app_ != nullptr) g_object_unref(app_);
}


void Shell::emit_live(std::string_view event, json payload, std::uint64_t generation) {
    auto* job = new std::tuple<Shell*, std::string, json, std::uint64_t>(this, std::string(event), std::move(payload),
                                                                        generation);
    // Delivered on the main thread, and only while the feed that sent it is still the current one: a sign-out
    // or a new token in between silences what an older feed had queued.
    post_to_main(
        [](gpointer data) -> gboolean {
            auto& [shell, name, value, gen] = *static_cast<std::tuple<Shell*, std::string, json, std::uint64_t>*>(data);
            {
                std::lock_guard lock(shell->live_.task_mutex);
                if (shell->live_.generation != gen) return G_SOURCE_REMOVE;
            }
            shell->emit(name, value);
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::tuple<Shell*, std::string, json, std::uint64_t>*>(data); });
}

boost::asio::awaitable<Result<std::optional<SecretText>>> Shell::session_token() {
    co_return std::move(*co_await on_pool(keyring(), [this] { return tokens().read(); }));
}

void Shell::trust_test_service() {
#ifdef VARKOLIN_WEBVIEW_TEST_CA
    // A first try before the page loads, so that a stand-in already up serves the first load. Then a watcher keeps
    // trying, every second until it passes and every 30 s after (a renewed certificate), so that a stand-in that
    // comes up later, or comes back with another certificate, is trusted for the loads after it.
    std::string host;
    GTlsCertificate* first = verified_test_service_certificate(host);
    if (first != nullptr)
        allow_certificate(web_context_, first, host);
    else
        std::fprintf(stderr, "the page cannot reach %s yet\n", std::string(service_host()).c_str());
    auto* ctx = WEBKIT_WEB_CONTEXT(g_object_ref(web_context_));
    trust_thread_ = std::thread([this, ctx, last = first]() mutable {
        constexpr auto slice = std::chrono::milliseconds(100);
        while (!closing_) {
            const auto pause = last != nullptr ? std::chrono::seconds(30) : std::chrono::seconds(1);
            for (auto waited = std::chrono::milliseconds(0); waited < pause && !closing_; waited += slice)
                std::this_thread::sleep_for(slice);
            if (closing_) break;
            std::string name;
            GTlsCertificate* cert = verified_test_service_certificate(name);
            if (cert == nullptr) continue;
            if (last != nullptr && g_tls_certificate_is_same(last, cert)) {
                g_object_unref(cert);
                continue;
            }
            if (last != nullptr) g_object_unref(last);
            last = cert;
            using Job = std::tuple<WebKitWebContext*, GTlsCertificate*, std::string>;
            post_to_main(
                [](gpointer data) -> gboolean {
                    auto& [c, certificate, h] = *static_cast<Job*>(data);
                    allow_certificate(c, certificate, h);
                    return G_SOURCE_REMOVE;
                },
                new Job(WEBKIT_WEB_CONTEXT(g_object_ref(ctx)), G_TLS_CERTIFICATE(g_object_ref(cert)), name),
                [](gpointer data) {
                    auto* job = static_cast<Job*>(data);
                    g_object_unref(std::get<0>(*job));
                    g_object_unref(std::get<1>(*job));
                    delete job;
                });
        }
        if (last != nullptr) g_object_unref(last);
        g_object_unref(ctx);
    });
#endif
}

bool Shell::main_window_in_foreground() {
    // Asked from the run time; the windows live on the main thread. No answer within a second counts as a
    // failed query, which means not in the foreground.
    auto answer = std::make_shared<std::promise<bool>>();
    auto result = answer->get_future();
    auto* job = new std::pair<Shell*, std::shared_ptr<std::promise<bool>>>(this, answer);
    post_to_main(
        [](gpointer data) -> gboolean {
            auto& [shell, promise] = *static_cast<std::pair<Shell*, std::shared_ptr<std::promise<bool>>>*>(data);
            GtkWindow* w = shell->window("main");
            const bool foreground = w != nullptr && gtk_widget_get_visible(GTK_WIDGET(w)) &&
                                    !window_state(w, GDK_WINDOW_STATE_ICONIFIED) && gtk_window_is_active(w);
            promise->set_value(foreground);
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::pair<Shell*, std::shared_ptr<std::promise<bool>>>*>(data); });
    if (result.wait_for(std::chrono::seconds(1)) != std::future_status::ready) return false;
    return result.get();
}

boost::asio::awaitable<void> Shell::alert_new_notification(const SecretText& token,
                                                           const std::optional<std::string>& threshold,
                                                           const std::atomic<bool>& aborted) {
    AlertActions actions;
    // Windows and notifications are main-thread work; the alert only asks for it and goes on.
    actions.show_popup = [this](const PopupNotice& notice) {
        auto* job = new std::pair<Shell*, PopupNotice>(this, notice);
        post_to_main(
            [](gpointer data) -> gboolean {
                auto& [shell, n] = *static_cast<std::pair<Shell*, PopupNotice>*>(data);
                shell->show_popup(n);
                return G_SOURCE_REMOVE;
            },
            job, [](gpointer data) { delete static_cast<std::pair<Shell*, PopupNotice>*>(data); });
    };
    actions.chime = [](std::uint8_t volume) { play_notification_sound(volume); };
    actions.show_toast = [this](const PopupNotice& notice, const std::string& url) {
        auto* job = new std::pair<Shell*, ToastNotice>(this, ToastNotice{notice.title, notice.body, url, logo_path_});
        post_to_main(
            [](gpointer data) -> gboolean {
                auto& [shell, toast] = *static_cast<std::pair<Shell*, ToastNotice>*>(data);
                // A click opens the screen the way a second start with the URL does.
                show_toast(toast, [shell](const std::string& link) {
                    shell->on_second_instance({std::string(product_name), link});
                });
                return G_SOURCE_REMOVE;
            },
            job, [](gpointer data) { delete static_cast<std::pair<Shell*, ToastNotice>*>(data); });
    };
    co_await run_alert(feed_settings_, live_, popup_, actions, token, threshold, aborted);
}

void Shell::show_popup(const PopupNotice& notice) {
    if (window("popup") != nullptr) {
        emit("popup://show", write_popup_notice(notice), "popup");
        return;
    }
    // The bottom-right corner of the primary monitor's work area, 12 logical pixels in from both edges.
    std::optional<std::pair<int, int>> position;
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
    if (monitor != nullptr) {
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);  // logical pixels already
        position.emplace(area.x + area.width - popup_window.width - popup_margin,
                         area.y + area.height - popup_window.height - popup_margin);
    }
    create_window(popup_window, position);
}

WebKitWebView* Shell::webview(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second->view;
}

GtkWindow* Shell::window(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second->window;
}

int Shell::run() {
    g_signal_connect(app_, "activate", G_CALLBACK(ShellCallbacks::on_activate), this);
    GSimpleAction* second_start = g_simple_action_new(std::string(second_start_action).c_str(), G_VARIANT_TYPE_STRING_ARRAY);
    g_signal_connect(second_start, "activate", G_CALLBACK(ShellCallbacks::on_second_start), this);
    g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(second_start));
    g_object_unref(second_start);
    GSimpleAction* quit_action = g_simple_action_new("quit", nullptr);
    g_signal_connect(quit_action, "activate", G_CALLBACK(ShellCallbacks::on_quit_action), this);
    g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(quit_action));
    g_object_unref(quit_action);

    // The arguments were read already; GLib's own option parsing is given none of them.
    char* argv[] = {args_.empty() ? nullptr : args_[0].data(), nullptr};
    const int status = g_application_run(G_APPLICATION(app_), args_.empty() ? 0 : 1, argv);
    return status != 0 ? status : exit_code_;
}

Result<void> Shell::setup_app() {
    current_deep_link_ = deep_link_from_args(args_);

    web_context_ = [] {
        const auto data = app_data_dir();
        WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
            "base-data-directory", (data / "webview").c_str(), "base-cache-directory",
            (std::filesystem::path(g_get_user_cache_dir()) / "ir.varkolin.app" / "webview").c_str(), nullptr);
        WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(manager);
        g_object_unref(manager);
        return ctx;
    }();
#ifdef VARKOLIN_WEBVIEW_TEST_CA
    trust_test_service();
#endif
    const std::string scheme(ui_scheme);
    webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), ShellCallbacks::serve_scheme, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    // The default window icon; the tray needs it too.
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    const auto icon = app_icon_png();
    const bool have_icon =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon.data()), icon.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr) && gdk_pixbuf_loader_get_pixbuf(loader) != nullptr;
    if (have_icon) gtk_window_set_default_icon(gdk_pixbuf_loader_get_pixbuf(loader));
    g_object_unref(loader);

    create_window(main_window);

    // The toast logo first: the scheme's entry and the tray show that image file.
    logo_path_ = ensure_notification_logo();
    // 1. The URL scheme, at every start so that the entry names the current path; failures are ignored.
    if (autostart_.exe)
        (void)register_url_scheme(
            SchemeRegistration{user_data_dir(), user_config_dir(), *autostart_.exe, app_data_dir() / "notification-logo.png"});
    // 2. The tray.
    if (!have_icon) return Error("cannot create the tray icon: the program has no default window icon");
    if (auto tray = create_tray(); !tray) return std::move(tray).error().context("cannot create the tray icon");
    // 4. The live feed.
    start_live_feed(*this);
    // 5. Autostart.
    apply_autostart_rule(autostart_);
    // 6. Show the window unless started at log-in.
    if (!has_autostart_flag(args_)) show_main_window();
    return {};
}

Result<void> Shell::create_tray() {
    // Indicator hosts draw icons from files or theme names, and no theme has this one: without the logo file the
    // icon is written elsewhere, and only when no folder takes it does the theme name stand in.
    const auto icon_file = logo_path_ ? logo_path_ : ensure_spare_icon_file();
    const std::filesystem::path icon = icon_file ? std::filesystem::path(*icon_file) : std::filesystem::path();
    const std::string id(app_identifier);
    AppIndicator* indicator =
        icon_file ? app_indicator_new_with_path(id.c_str(), icon.stem().c_str(),
                                                APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon.parent_path().c_str())
                  : app_indicator_new(id.c_str(), id.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (indicator == nullptr) return Error("the tray icon could not be made");
    app_indicator_set_title(indicator, "Varkolin");
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* open = gtk_menu_item_new_with_label("باز کردن Varkolin");
    GtkWidget* quit_item = gtk_menu_item_new_with_label("خروج");
    g_signal_connect(open, "activate", G_CALLBACK(ShellCallbacks::on_tray_open), this);
    g_signal_connect(quit_item, "activate", G_CALLBACK(ShellCallbacks::on_tray_quit), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), open);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit_item);
    gtk_widget_show_all(menu);
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    // Indicator hosts keep the primary click for the menu; the secondary (middle) click opens the window.
    app_indicator_set_secondary_activate_target(indicator, open);
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    tray_ = G_OBJECT(indicator);
    tray_watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_WATCHER_FLAGS_NONE,
                                   ShellCallbacks::on_tray_host, ShellCallbacks::on_tray_host_gone, this, nullptr);
    return {};
}

WebWindow& Shell::create_window(const WindowConfig& config, std::optional<std::pair<int, int>> position) {
    auto w = std::make_unique<WebWindow>();
    w->shell = this;
    w->label = std::string(config.label);
    w->resizable = config.resizable;

    GtkWidget* window = gtk_application_window_new(app_);
    w->window = GTK_WINDOW(window);
    gtk_window_set_title(w->window, std::string(config.title).c_str());
    gtk_window_set_decorated(w->window, config.decorations);
    gtk_window_set_resizable(w->window, config.resizable);
    gtk_window_set_default_size(w->window, config.width, config.height);
    if (config.min_width > 0) {
        GdkGeometry hints{};
        hints.min_width = config.min_width;
        hints.min_height = config.min_height;
        gtk_window_set_geometry_hints(w->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (config.center) gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
    if (position) gtk_window_move(w->window, position->first, position->second);
    if (!config.focusable) gtk_window_set_focus_on_map(w->window, FALSE);
    gtk_window_set_keep_above(w->window, config.always_on_top);
    gtk_window_set_accept_focus(w->window, config.focusable);
    gtk_window_set_skip_taskbar_hint(w->window, config.skip_taskbar);
    apply_background(window, config.background);

    w->frame = gtk_event_box_new();
    apply_background(w->frame, config.background);
    gtk_widget_add_events(w->frame, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
    if (config.resizable) gtk_container_set_border_width(GTK_CONTAINER(w->frame), resize_border);
    gtk_container_add(GTK_CONTAINER(window), w->frame);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string origin_pattern = ui_origin() + "/*";
    const gchar* allow[] = {origin_pattern.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(std::string(bridge_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    const std::string channel(bridge_channel);
    g_signal_connect(content, ("script-message-with-reply-received::" + channel).c_str(),
                     G_CALLBACK(ShellCallbacks::on_message), w.get());
    webkit_user_content_manager_register_script_message_handler_with_reply(content, channel.c_str(), nullptr);

    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
        "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
        "enable-write-console-messages-to-stdout", FALSE, nullptr);
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                           "user-content-manager", content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    const GdkRGBA bg = to_rgba(config.background);
    webkit_web_view_set_background_color(w->view, &bg);
    gtk_container_add(GTK_CONTAINER(w->frame), GTK_WIDGET(w->view));

    g_signal_connect(w->view, "decide-policy", G_CALLBACK(ShellCallbacks::on_decide_policy), w.get());
    g_signal_connect(w->view, "button-press-event", G_CALLBACK(ShellCallbacks::on_view_press), w.get());
    g_signal_connect(w->view, "button-release-event", G_CALLBACK(ShellCallbacks::on_view_release), w.get());
    g_signal_connect(w->frame, "button-press-event", G_CALLBACK(ShellCallbacks::on_frame_press), w.get());
    g_signal_connect(w->frame, "motion-notify-event", G_CALLBACK(ShellCallbacks::on_frame_motion), w.get());
    g_signal_connect(window, "delete-event", G_CALLBACK(ShellCallbacks::on_delete), w.get());
    g_signal_connect(window, "destroy", G_CALLBACK(ShellCallbacks::on_destroy), w.get());

    gtk_widget_show_all(w->frame);
    if (config.visible) gtk_widget_show(window);
    webkit_web_view_load_uri(w->view, page_url(config.page).c_str());

    auto& ref = *w;
    windows_[ref.label] = std::move(w);
    return ref;
}

void Shell::show_main_window() {
    GtkWindow* w = window("main");
    if (w == nullptr) return;
    gtk_window_deiconify(w);
    gtk_widget_show(GTK_WIDGET(w));
    if (!window_state(w, GDK_WINDOW_STATE_ICONIFIED) && !window_state(w, GDK_WINDOW_STATE_MAXIMIZED)) {
        // A window left off-screen or shrunk to nothing is put back to its configured size, centred.
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
        int x = 0, y = 0, width = 0, height = 0;
        gtk_window_get_position(w, &x, &y);
        gtk_window_get_size(w, &width, &height);
        if (x * scale < -9999 || y * scale < -9999 || width < 500 || height < 300) {
            gtk_window_resize(w, main_window.width, main_window.height);
            GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
            GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
            GdkMonitor* monitor = gdk != nullptr ? gdk_display_get_monitor_at_window(display, gdk)
                                                 : gdk_display_get_primary_monitor(display);
            if (monitor != nullptr) {
                GdkRectangle area;
                gdk_monitor_get_workarea(monitor, &area);
                gtk_window_move(w, area.x + (area.width - main_window.width) / 2,
                                area.y + (area.height - main_window.height) / 2);
            }
        }
    }
    gtk_window_present(w);
}

void Shell::close_popup_window() {
    if (GtkWindow* w = window("popup")) gtk_widget_destroy(GTK_WIDGET(w));
}

void Shell::emit(std::string_view event, const json& payload, std::optional<std::string_view> label) {
    std::string script = "window.__VARKOLIN__ && window.__VARKOLIN__._deliver(" +
                         json(std::string(event)).dump(-1, ' ', true, json::error_handler_t::replace) + ", " +
                         payload.dump(-1, ' ', true, json::error_handler_t::replace) + ");";
    std::optional<std::string> target = label ? std::optional<std::string>(*label) : std::nullopt;
    auto* job = new std::tuple<Shell*, std::string, std::optional<std::string>>(this, std::move(script),
                                                                                 std::move(target));
    // Events may come from the run time; the pages are only touched on the main thread.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto& [shell, code, only] = *static_cast<std::tuple<Shell*, std::string, std::optional<std::string>>*>(data);
            for (auto& [name, w] : shell->windows_) {
                if (only && *only != name) continue;
                if (!same_origin(webkit_web_view_get_uri(w->view))) continue;
                webkit_web_view_evaluate_javascript(w->view, code.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                    nullptr);
            }
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::tuple<Shell*, std::string, std::optional<std::string>>*>(data); });
}

void Shell::deliver_deep_link(const std::string& url) {
    current_deep_link_ = url;
    emit("deep-link://new-url", json::array({url}));
}

void Shell::on_second_instance(const std::vector<std::string>& args) {
    if (auto link = deep_link_from_args(args)) deliver_deep_link(*link);
    if (!has_autostart_flag(args)) show_main_window();
}

void Shell::quit() {
    // Long waits give up first (a pkexec prompt still open is ended; the keyring's thread is not waited for); then
    // a running LAN service is asked to disconnect; the main thread waits for that a bounded time (the exchange
    // itself gives up after 1.5 s).
    closing_ = true;
    updater_.cancel();
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    boost::asio::co_spawn(
        runtime_,
        [this, done]() -> boost::asio::awaitable<void> {
            co_await disconnect_lan_on_quit(lan_settings_, blocking_.get_executor(), std::chrono::milliseconds(1500));
            done->set_value();
        },
        boost::asio::detached);
    (void)finished.wait_for(std::chrono::seconds(3));
    exit_code_ = 0;
    g_application_quit(G_APPLICATION(app_));
}

// The updater's commands reach the network, so they run on threads of their own and answer from there.
void Shell::updater_command(const std::string& command, const json& args, Respond respond) {
    Shell& shell = *this;
    auto run = [&shell, command, args, respond = std::move(respond)] {
        if (command == "plugin:updater|check") {
            std::chrono::milliseconds timeout = std::chrono::seconds(30);
            if (args.is_object() && args.contains("timeout") && !args["timeout"].is_null()) {
                const json& t = args["timeout"];
                if (!t.is_number() || t.get<double>() <= 0 || t.get<double>() > 600000)
                    return respond(Error(invalid_argument(command, "timeout", "expected milliseconds up to 600000")));
                timeout = std::chrono::milliseconds(static_cast<long long>(t.get<double>()));
            }
            auto found = shell.updater_.check(timeout);
            return respond(found ? Answer(std::move(*found)) : Answer(std::move(found).error()));
        }
        if (command == "plugin:updater|download_and_install") {
            if (!args.is_object() || !args.contains("version") || !args["version"].is_string())
                return respond(Error(invalid_argument(command, "version", "expected a string")));
            auto installed = shell.updater_.download_and_install(
                args["version"].get<std::string>(), [&shell](const json& event) { shell.emit("updater://progress", event); });
            return respond(installed ? Answer(json(nullptr)) : Answer(std::move(installed).error()));
        }
        respond(Error(command_not_found(command)));
    };
    boost::asio::post(long_waits_, std::move(run));
}

void Shell::handle_call(WebWindow& from, const std::string& message, Respond respond) {
    if (message.size() > max_call_bytes) return respond(Error("the call is too large"));
    // Refused while it is read, before anything copies or writes it out again recursively.
    bool too_deep = false;
    json call = json::parse(
        message,
        [&](int depth, json::parse_event_t, json&) {
            if (depth > max_call_depth) too_deep = true;
            return !too_deep;
        },
        false);
    if (too_deep) return respond(Error("the call is nested too deeply"));
    if (call.is_discarded() || !call.is_object() || !call.contains("cmd") || !call["cmd"].is_string())
        return respond(Error("a call must be a JSON object with a command name"));
    const std::string command = call["cmd"].get<std::string>();
    const json args = call.contains("args") ? call["args"] : json::object();

    if (command.starts_with("plugin:")) {
        if (!context_.capabilities.allows(from.label, command))
            return respond(Error(command + " not allowed on window " + from.label));
        if (command.starts_with("plugin:updater|")) return updater_command(command, args, std::move(respond));
        auto answer = shell_command(from, command, args);
        respond(answer ? std::move(*answer) : Answer(Error(command_not_found(command))));
        return;
    }
    if (!invoke_handler(*this, command, args, respond)) respond(Error(command_not_found(command)));
}

std::optional<Answer> Shell::shell_command(WebWindow& from, const std::string& command, const json& args) {
    GtkWindow* w = from.window;
    auto text_arg = [&](const char* key) -> std::optional<std::string> {
        if (args.is_object() && args.contains(key) && args[key].is_string()) return args[key].get<std::string>();
        return std::nullopt;
    };
    auto missing = [&](const char* key) { return Answer(Error(invalid_argument(command, key, "expected a string"))); };
    const Answer done = json(nullptr);

    if (command == "plugin:window|minimize") {
        gtk_window_iconify(w);
        return done;
    }
    if (command == "plugin:window|unminimize") {
        gtk_window_deiconify(w);
        return done;
    }
    if (command == "plugin:window|toggle_maximize" || command == "plugin:window|internal_toggle_maximize") {
        if (window_state(w, GDK_WINDOW_STATE_MAXIMIZED))
            gtk_window_unmaximize(w);
        else
            gtk_window_maximize(w);
        return done;
    }
    if (command == "plugin:window|close") {
        gtk_window_close(w);
        return done;
    }
    if (command == "plugin:window|show") {
        gtk_widget_show(GTK_WIDGET(w));
        return done;
    }
    if (command == "plugin:window|set_focus") {
        gtk_window_present(w);
        return done;
    }
    if (command == "plugin:window|start_dragging") {
        if (from.press_button == 0) return Answer(Error("no mouse button is held down in the window"));
        gtk_window_begin_move_drag(w, static_cast<gint>(from.press_button), from.press_x, from.press_y,
                                   from.press_time);
        return done;
    }
    if (command == "plugin:window|is_maximized") return json(window_state(w, GDK_WINDOW_STATE_MAXIMIZED));
    if (command == "plugin:window|is_minimized") return json(window_state(w, GDK_WINDOW_STATE_ICONIFIED));
    if (command == "plugin:window|is_visible") return json(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w))));
    if (command == "plugin:window|is_focused") return json(static_cast<bool>(gtk_window_is_active(w)));
    if (command == "plugin:app|version") return json(std::string(app_version));
    if (command == "plugin:app|name") return json(std::string(product_name));
    if (command == "plugin:app|identifier") return json(std::string(app_identifier));
    if (command == "plugin:event|emit" || command == "plugin:event|emit_to") {
        auto event = text_arg("event");
        if (!event) return missing("event");
        const json payload = args.contains("payload") ? args["payload"] : json(nullptr);
        if (command == "plugin:event|emit") {
            emit(*event, payload);
            return done;
        }
        auto target = text_arg("target");
        if (!target) return missing("target");
        emit(*event, payload, *target);
        return done;
    }
    if (command == "plugin:deep-link|get_current")
        return current_deep_link_ ? json::array({*current_deep_link_}) : json(nullptr);
    if (command == "plugin:opener|open_url") {
        auto url = text_arg("url");
        if (!url) return missing("url");
        if (!context_.capabilities.allows_url(from.label, *url)) return Answer(Error("opening " + *url + " is not allowed"));
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(url->c_str(), nullptr, &error)) {
            Error e(error->message);
            g_error_free(error);
            return Answer(std::move(e));
        }
        return done;
    }
    if (command == "plugin:process|restart") {
        restart_ = true;
        quit();
        return done;
    }
    return std::nullopt;
}

namespace {

// Builds the configuration on a thread of its own with an 8 MiB stack.
Result<AppContext> build_context_on_large_stack() {
    struct Job {
        std::optional<AppContext> context;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
    pthread_t thread;
    const int rc = pthread_create(
        &thread, &attr,
        [](void* data) -> void* {
            static_cast<Job*>(data)->context = build_app_context();
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) return Error("cannot create the configuration thread: " + std::string(std::strerror(rc)));
    pthread_join(thread, nullptr);
    return std::move(*job.context);
}

}  // namespace

int run_app(const std::vector<std::string>& args, RunHooks hooks) {
    // After an update replaces the program file, /proc/self/exe names the deleted old one: a restart runs the
    // file that was at this path at start-up.
    std::error_code ec;
    std::string program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec && !args.empty()) program = args[0];
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "failed to start Varkolin: cannot open the display\n");
        std::abort();
    }
    // Registering finds a running instance; without a session bus there is no single instance to keep, so the
    // program cannot start.
    GtkApplication* app = gtk_application_new(std::string(app_identifier).c_str(), G_APPLICATION_DEFAULT_FLAGS);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(app), nullptr, &error)) {
        std::fprintf(stderr, "failed to start Varkolin: %s\n", error->message);
        g_error_free(error);
        std::abort();
    }
    if (g_application_get_is_remote(G_APPLICATION(app))) {
        // A second start hands its raw argument list to the first and ends, building nothing.
        std::vector<const char*> raw;
        for (const auto& a : args) raw.push_back(a.c_str());
        g_action_group_activate_action(G_ACTION_GROUP(app), std::string(second_start_action).c_str(),
                                       g_variant_new_strv(raw.data(), static_cast<gssize>(raw.size())));
        // Running it with no arguments sends the call, then a plain activation the first instance ignores.
        const int status = g_application_run(G_APPLICATION(app), 0, nullptr);
        g_object_unref(app);
        return status;
    }

    auto context = build_context_on_large_stack();
    if (!context) {
        std::fprintf(stderr, "failed to start Varkolin: %s\n", context.error().full().c_str());
        std::abort();
    }
    int status = 0;
    bool restart = false;
    {
        Shell shell(std::move(*context), args, app);
        shell.hooks_ = std::move(hooks);
        status = shell.run();
        restart = shell.restart_;
    }
    if (restart) {
        // The new process takes over the single-instance name once this one's bus connection is gone; it starts
        // plain, without this start's arguments.
        char* argv[] = {program.data(), nullptr};
        execv(program.c_str(), argv);
        std::fprintf(stderr, "cannot restart Varkolin: %s\n", std::strerror(errno));
        return 1;
    }
    return status;
}

}  // namespace varkolin::desktop
