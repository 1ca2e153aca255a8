// The windows on Linux: frameless GTK windows, each around a WebKitGTK webview fed from the interface's URI scheme.
// Their parts (scheme, bridge channel, edges, link policy, confirm dialog, test-service trust) are in
// webview_gtk.hpp.
#include "windows_gtk.hpp"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>
#include <tuple>

#include <varkolin/service_host.hpp>

#include "app.hpp"
#include "bridge.hpp"
#include "paths.hpp"
#include "webview_gtk.hpp"

namespace varkolin::desktop {
namespace {

using json = nlohmann::ordered_json;

// What the webviews may hold on to. The interface is one application served from memory, not a browser: no page
// or resource cache, and each process gives memory back once it holds more than a fraction of its limit (the
// conservative policy drops caches, the strict one also collects and discards compiled script); none is ever
// killed for its size. Pages are painted by the CPU into memory shared with this process: the interface's flat
// screens need no GPU compositing, whose GL contexts in the web and UI processes (a software renderer's where no
// GPU driver serves) held more memory than the pages themselves, and the GPU is left to the game.
struct WebviewMemory {
    WebKitCacheModel cache_model;
    WebKitHardwareAccelerationPolicy acceleration;
    struct Process {
        unsigned limit_mb;
        double conservative;  // fractions of the limit
        double strict;
        double poll_seconds;
    };
    Process web;
    Process network;
};
constexpr WebviewMemory kWebviewMemory{WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER,
                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
                                       {320, 0.5, 0.8, 5},
                                       {128, 0.5, 0.8, 10}};

WebKitMemoryPressureSettings* memory_pressure(const WebviewMemory::Process& p) {
    WebKitMemoryPressureSettings* s = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(s, p.limit_mb);
    // Each threshold must stay on its side of the other as it is set: the strict one first, past the default
    // conservative one, then the conservative one below it.
    webkit_memory_pressure_settings_set_strict_threshold(s, p.strict);
    webkit_memory_pressure_settings_set_conservative_threshold(s, p.conservative);
    webkit_memory_pressure_settings_set_kill_threshold(s, 0);
    webkit_memory_pressure_settings_set_poll_interval(s, p.poll_seconds);
    return s;
}

class GtkWindows;

struct WebWindow final : ShellWindow {
    GtkWindows* owner = nullptr;
    std::string name;
    GtkWindow* window = nullptr;
    GtkWidget* frame = nullptr;
    WebKitWebView* view = nullptr;
    bool resizable = false;
    // The last button press in the page, for the title bar's drag region.
    guint press_button = 0;
    gint press_x = 0, press_y = 0;
    guint32 press_time = 0;

    const std::string& label() const override { return name; }
    void minimize() override { gtk_window_iconify(window); }
    void unminimize() override { gtk_window_deiconify(window); }
    void toggle_maximize() override {
        if (maximized())
            gtk_window_unmaximize(window);
        else
            gtk_window_maximize(window);
    }
    void close() override { gtk_window_close(window); }
    void show() override { gtk_widget_show(GTK_WIDGET(window)); }
    void hide() override { gtk_widget_hide(GTK_WIDGET(window)); }
    void focus() override { gtk_window_present(window); }
    Result<void> start_dragging() override {
        if (press_button == 0) return Error("no mouse button is held down in the window");
        gtk_window_begin_move_drag(window, static_cast<gint>(press_button), press_x, press_y, press_time);
        return {};
    }
    void bring_back(const WindowConfig& config) override {
        GtkWindow* w = window;
        gtk_window_deiconify(w);
        gtk_widget_show(GTK_WIDGET(w));
        if (!window_state(w, GDK_WINDOW_STATE_ICONIFIED) && !window_state(w, GDK_WINDOW_STATE_MAXIMIZED)) {
            // A window left off-screen or shrunk to nothing is put back to its configured size, centred.
            const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
            int x = 0, y = 0, width = 0, height = 0;
            gtk_window_get_position(w, &x, &y);
            gtk_window_get_size(w, &width, &height);
            if (x * scale < -9999 || y * scale < -9999 || width < 500 || height < 300) {
                gtk_window_resize(w, config.width, config.height);
                GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
                GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
                GdkMonitor* monitor = gdk != nullptr ? gdk_display_get_monitor_at_window(display, gdk)
                                                     : gdk_display_get_primary_monitor(display);
                if (monitor != nullptr) {
                    GdkRectangle area;
                    gdk_monitor_get_workarea(monitor, &area);
                    gtk_window_move(w, area.x + (area.width - config.width) / 2,
                                    area.y + (area.height - config.height) / 2);
                }
            }
        }
        gtk_window_present(w);
    }
    bool maximized() const override { return window_state(window, GDK_WINDOW_STATE_MAXIMIZED); }
    bool minimized() const override { return window_state(window, GDK_WINDOW_STATE_ICONIFIED); }
    bool visible() const override { return gtk_widget_get_visible(GTK_WIDGET(window)); }
    bool focused() const override { return gtk_window_is_active(window); }

    // Nothing that outlives the window may still reach this record.
    void disconnect() {
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view), this);
        g_signal_handlers_disconnect_by_data(view, this);
        g_signal_handlers_disconnect_by_data(frame, this);
        g_signal_handlers_disconnect_by_data(window, this);
    }
};

class GtkWindows final : public Windows {
public:
    GtkWindows(const AppContext& context, WindowEvents& events, const std::atomic<bool>& closing)
        : context_(context), events_(events), closing_(closing) {
        const auto data = app_data_dir();
        // For the network processes started after this call.
        WebKitMemoryPressureSettings* network = memory_pressure(kWebviewMemory.network);
        webkit_website_data_manager_set_memory_pressure_settings(network);
        webkit_memory_pressure_settings_free(network);
        WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
            "base-data-directory", (data / "webview").c_str(), "base-cache-directory",
            (std::filesystem::path(g_get_user_cache_dir()) / "ir.varkolin.app" / "webview").c_str(), nullptr);
        WebKitMemoryPressureSettings* web = memory_pressure(kWebviewMemory.web);
        web_context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                       "memory-pressure-settings", web, nullptr));
        webkit_memory_pressure_settings_free(web);
        g_object_unref(manager);
        webkit_web_context_set_cache_model(web_context_, kWebviewMemory.cache_model);
        trust_thread_ = start_test_service_trust(web_context_, closing_);
        const std::string scheme(kUiScheme);
        webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), serve_scheme, this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }

    ~GtkWindows() override {
        alive_.reset();  // page scripts still queued find the windows gone
        stop_threads();
        // Windows go before their records, with nothing left connected that could reach a freed record.
        auto windows = std::move(windows_);
        for (auto& [label, w] : windows) {
            w->disconnect();
            gtk_widget_destroy(GTK_WIDGET(w->window));
        }
        windows.clear();
        g_object_unref(web_context_);
    }
    GtkWindows(const GtkWindows&) = delete;
    GtkWindows& operator=(const GtkWindows&) = delete;

    ShellWindow& create(const WindowConfig& config, std::optional<Point> position) override;

    WebWindow* find(std::string_view label) override {
        auto it = windows_.find(label);
        return it == windows_.end() ? nullptr : it->second.get();
    }

    void destroy(std::string_view label) override {
        if (WebWindow* w = find(label)) gtk_widget_destroy(GTK_WIDGET(w->window));
    }

    void run_in_pages(std::string script, std::optional<std::string> label) override {
        using Job = std::tuple<std::weak_ptr<GtkWindows* const>, std::string, std::optional<std::string>>;
        auto* job = new Job(weak_, std::move(script), std::move(label));
        // Events may come from the run time; the pages are only touched on the main thread, and not at all once
        // the windows are gone.
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto& [alive, code, only] = *static_cast<Job*>(data);
                auto windows = alive.lock();
                if (!windows) return G_SOURCE_REMOVE;
                for (auto& [name, w] : (*windows)->windows_) {
                    if (only && *only != name) continue;
                    if (!same_origin(webkit_web_view_get_uri(w->view))) continue;
                    webkit_web_view_evaluate_javascript(w->view, code.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                        nullptr);
                }
                return G_SOURCE_REMOVE;
            },
            job, [](gpointer data) { delete static_cast<Job*>(data); });
    }

    std::optional<Rect> primary_work_area() override {
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
        if (monitor == nullptr) return std::nullopt;
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);  // logical pixels already
        return Rect{area.x, area.y, area.width, area.height};
    }

    bool set_default_icon(std::string_view png) override {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        const bool have_icon =
            gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr) && gdk_pixbuf_loader_get_pixbuf(loader) != nullptr;
        if (have_icon) gtk_window_set_default_icon(gdk_pixbuf_loader_get_pixbuf(loader));
        g_object_unref(loader);
        return have_icon;
    }

    Result<void> open_external(const std::string& url) override {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
            Error e(error->message);
            g_error_free(error);
            return e;
        }
        return {};
    }

    void stop_threads() override {
        if (trust_thread_.joinable()) trust_thread_.join();
    }

private:
    static void serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
        serve_interface_file(request, static_cast<GtkWindows*>(data)->context_);
    }
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data) {
        auto* w = static_cast<WebWindow*>(data);
        Respond respond = reply_slot(reply, jsc_value_get_context(value));
        if (auto text = page_call_text(w->view, value, respond))
            w->owner->events_.on_call(*w, *text, std::move(respond));
        return TRUE;
    }
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
        auto* w = static_cast<WebWindow*>(data);
        return decide_navigation(decision, type, w->owner->context_.capabilities, w->name);
    }
    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
        return show_confirm_dialog(static_cast<WebWindow*>(data)->window, dialog);
    }
    static gboolean on_view_press(GtkWidget*, GdkEventButton* event, gpointer data);
    static gboolean on_view_release(GtkWidget*, GdkEventButton*, gpointer data);
    static gboolean on_frame_press(GtkWidget* frame, GdkEventButton* event, gpointer data);
    static gboolean on_frame_motion(GtkWidget* frame, GdkEventMotion* event, gpointer data);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
    static void on_destroy(GtkWidget*, gpointer data);

    const AppContext& context_;
    WindowEvents& events_;
    const std::atomic<bool>& closing_;
    WebKitWebContext* web_context_ = nullptr;
    std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
    // Test builds: keeps the webview trusting the stand-in's certificate (start_test_service_trust).
    std::thread trust_thread_;
    // Held weakly by the page scripts queued for the main thread; reset first when the windows go. Other threads
    // copy `weak_`, which never changes; only the main thread locks it.
    std::shared_ptr<GtkWindows* const> alive_ = std::make_shared<GtkWindows* const>(this);
    const std::weak_ptr<GtkWindows* const> weak_ = alive_;
};

gboolean GtkWindows::on_view_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    w->press_button = event->button;
    w->press_x = static_cast<gint>(event->x_root);
    w->press_y = static_cast<gint>(event->y_root);
    w->press_time = event->time;
    return FALSE;
}

gboolean GtkWindows::on_view_release(GtkWidget*, GdkEventButton*, gpointer data) {
    static_cast<WebWindow*>(data)->press_button = 0;
    return FALSE;
}

gboolean GtkWindows::on_frame_press(GtkWidget* frame, GdkEventButton* event, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    if (!w->resizable || event->button != 1 || window_state(w->window, GDK_WINDOW_STATE_MAXIMIZED)) return FALSE;
    auto edge = edge_at(frame, event->x, event->y);
    if (!edge) return FALSE;
    gtk_window_begin_resize_drag(w->window, *edge, static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                                 static_cast<gint>(event->y_root), event->time);
    return TRUE;
}

gboolean GtkWindows::on_frame_motion(GtkWidget* frame, GdkEventMotion* event, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    GdkWindow* gdk = gtk_widget_get_window(frame);
    if (gdk == nullptr) return FALSE;
    auto edge = edge_at(frame, event->x, event->y);
    GdkCursor* cursor =
        (w->resizable && edge) ? gdk_cursor_new_from_name(gdk_window_get_display(gdk), cursor_name(*edge)) : nullptr;
    gdk_window_set_cursor(gdk, cursor);
    if (cursor != nullptr) g_object_unref(cursor);
    return FALSE;
}

gboolean GtkWindows::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    return w->owner->events_.on_close_request(*w) ? TRUE : FALSE;
}

void GtkWindows::on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    GtkWindows* self = w->owner;
    auto it = self->windows_.find(w->name);
    if (it == self->windows_.end() || it->second.get() != w) return;
    w->disconnect();
    self->windows_.erase(it);
}

ShellWindow& GtkWindows::create(const WindowConfig& config, std::optional<Point> position) {
    auto w = std::make_unique<WebWindow>();
    w->owner = this;
    w->name = std::string(config.label);
    w->resizable = config.resizable;

    GtkWidget* window = gtk_application_window_new(GTK_APPLICATION(g_application_get_default()));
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
    if (position) gtk_window_move(w->window, position->x, position->y);
    if (!config.focusable) gtk_window_set_focus_on_map(w->window, FALSE);
    gtk_window_set_keep_above(w->window, config.always_on_top);
    gtk_window_set_accept_focus(w->window, config.focusable);
    gtk_window_set_skip_taskbar_hint(w->window, config.skip_taskbar);
    apply_background(window, config.background);

    w->frame = gtk_event_box_new();
    apply_background(w->frame, config.background);
    gtk_widget_add_events(w->frame, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
    if (config.resizable) gtk_container_set_border_width(GTK_CONTAINER(w->frame), kResizeBorder);
    gtk_container_add(GTK_CONTAINER(window), w->frame);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string origin_pattern = ui_origin() + "/*";
    const gchar* allow[] = {origin_pattern.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(std::string(bridge_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    const std::string channel(kBridgeChannel);
    g_signal_connect(content, ("script-message-with-reply-received::" + channel).c_str(), G_CALLBACK(on_message),
                     w.get());
    webkit_user_content_manager_register_script_message_handler_with_reply(content, channel.c_str(), nullptr);

    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
        "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
        "enable-write-console-messages-to-stdout", FALSE, "hardware-acceleration-policy", kWebviewMemory.acceleration,
        nullptr);
    // Every page is the interface's own: a later window's page runs in the web process of a window already open
    // (the popup's in the main window's) instead of starting one of its own. Each keeps its own settings and bridge.
    WebKitWebView* related = windows_.empty() ? nullptr : windows_.begin()->second->view;
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "related-view", related,
                                           "user-content-manager", content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    const GdkRGBA bg = to_rgba(config.background);
    webkit_web_view_set_background_color(w->view, &bg);
    gtk_container_add(GTK_CONTAINER(w->frame), GTK_WIDGET(w->view));
    if (!config.resizable) {
        // A window the user cannot resize takes its content's own size, not the default one; the webview's own
        // request is larger than a small window such as the popup's.
        gtk_widget_set_size_request(GTK_WIDGET(w->view), config.width, config.height);
    }

    g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w.get());
    g_signal_connect(w->view, "script-dialog", G_CALLBACK(on_script_dialog), w.get());
    g_signal_connect(w->view, "button-press-event", G_CALLBACK(on_view_press), w.get());
    g_signal_connect(w->view, "button-release-event", G_CALLBACK(on_view_release), w.get());
    g_signal_connect(w->frame, "button-press-event", G_CALLBACK(on_frame_press), w.get());
    g_signal_connect(w->frame, "motion-notify-event", G_CALLBACK(on_frame_motion), w.get());
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), w.get());
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), w.get());

    gtk_widget_show_all(w->frame);
    if (config.visible) gtk_widget_show(window);
    webkit_web_view_load_uri(w->view, page_url(config.page).c_str());

    auto& ref = *w;
    windows_[ref.name] = std::move(w);
    return ref;
}

}  // namespace

std::unique_ptr<Windows> make_windows(const AppContext& context, WindowEvents& events,
                                      const std::atomic<bool>& closing) {
    return std::make_unique<GtkWindows>(context, events, closing);
}

GtkWindow* gtk_window_of(Windows& windows, std::string_view label) {
    auto* w = static_cast<WebWindow*>(windows.find(label));
    return w == nullptr ? nullptr : w->window;
}

WebKitWebView* webview_of(Windows& windows, std::string_view label) {
    auto* w = static_cast<WebWindow*>(windows.find(label));
    return w == nullptr ? nullptr : w->view;
}

}  // namespace varkolin::desktop
