// The windows on Linux: frameless GTK windows with their resize edges and backgrounds, WebKitGTK webviews fed from
// the interface's URI scheme, the command bridge's channel, the pages' confirm dialogs, and for test builds the
// webview's trust in the stand-in service's certificate.
#include "windows_linux.hpp"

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
#include "xdg.hpp"

namespace varkolin::desktop {
namespace {

using json = nlohmann::ordered_json;

// Width of the frameless window's edge that resizes it.
constexpr int resize_border = 5;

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
constexpr WebviewMemory webview_memory{WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER,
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
            auto* job = new std::pair<std::shared_ptr<ReplySlot>, std::string>(slot, reply_text(std::move(answer)));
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
                job,
                [](gpointer data) { delete static_cast<std::pair<std::shared_ptr<ReplySlot>, std::string>*>(data); });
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

// Sets `direction` on `widget` and everything inside it (a widget's own direction is not passed down).
void set_direction_deep(GtkWidget* widget, GtkTextDirection direction) {
    gtk_widget_set_direction(widget, direction);
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer data) {
                set_direction_deep(child, static_cast<GtkTextDirection>(GPOINTER_TO_INT(data)));
            },
            GINT_TO_POINTER(direction));
}

// A page's confirm() waiting for the player's answer. WebKit holds the page until the dialog is answered, so
// every way the GTK dialog ends (a button, Escape, its window destroyed) answers it exactly once.
struct PendingConfirm {
    WebKitScriptDialog* dialog;
    bool answered = false;

    void answer(bool confirmed) {
        if (answered) return;
        answered = true;
        webkit_script_dialog_confirm_set_confirmed(dialog, confirmed);
        webkit_script_dialog_close(dialog);
    }
};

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
        WebKitMemoryPressureSettings* network = memory_pressure(webview_memory.network);
        webkit_website_data_manager_set_memory_pressure_settings(network);
        webkit_memory_pressure_settings_free(network);
        WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
            "base-data-directory", (data / "webview").c_str(), "base-cache-directory",
            (std::filesystem::path(g_get_user_cache_dir()) / "ir.varkolin.app" / "webview").c_str(), nullptr);
        WebKitMemoryPressureSettings* web = memory_pressure(webview_memory.web);
        web_context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                       "memory-pressure-settings", web, nullptr));
        webkit_memory_pressure_settings_free(web);
        g_object_unref(manager);
        webkit_web_context_set_cache_model(web_context_, webview_memory.cache_model);
#ifdef VARKOLIN_WEBVIEW_TEST_CA
        trust_test_service();
#endif
        const std::string scheme(ui_scheme);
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
    static void serve_scheme(WebKitURISchemeRequest* request, gpointer data);
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data);
    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data);
    static gboolean on_view_press(GtkWidget*, GdkEventButton* event, gpointer data);
    static gboolean on_view_release(GtkWidget*, GdkEventButton*, gpointer data);
    static gboolean on_frame_press(GtkWidget* frame, GdkEventButton* event, gpointer data);
    static gboolean on_frame_motion(GtkWidget* frame, GdkEventMotion* event, gpointer data);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
    static void on_destroy(GtkWidget*, gpointer data);
#ifdef VARKOLIN_WEBVIEW_TEST_CA
    void trust_test_service();
#endif

    const AppContext& context_;
    WindowEvents& events_;
    const std::atomic<bool>& closing_;
    WebKitWebContext* web_context_ = nullptr;
    std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
    // Test builds: keeps the webview trusting the stand-in's certificate (see trust_test_service).
    std::thread trust_thread_;
    // Held weakly by the page scripts queued for the main thread; reset first when the windows go. Other threads
    // copy `weak_`, which never changes; only the main thread locks it.
    std::shared_ptr<GtkWindows* const> alive_ = std::make_shared<GtkWindows* const>(this);
    const std::weak_ptr<GtkWindows* const> weak_ = alive_;
};

void GtkWindows::serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkWindows*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::optional<std::string_view> bytes;
    if (same_origin(webkit_uri_scheme_request_get_uri(request)) && path != nullptr)
        bytes = self->context_.assets.find(path);
    if (!bytes) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream =
        g_memory_input_stream_new_from_data(bytes->data(), static_cast<gssize>(bytes->size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    // The header set replaces what set_content_type would give, so the type travels in it.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type",
                                std::string(content_type_for(EmbeddedAssets::resolve(path))).c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", self->context_.csp.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

gboolean GtkWindows::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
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
    w->owner->events_.on_call(*w, message, std::move(respond));
    return TRUE;
}

gboolean GtkWindows::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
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
        w->owner->context_.capabilities.allows_url(w->name, uri))
        g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
    return TRUE;
}

// confirm() gets a modal right-to-left dialog of the window with the interface's own button texts. Alerts,
// prompts and the leave-page question keep WebKit's own dialog, which it draws inside the webview and so works
// in a window without decorations.
gboolean GtkWindows::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
    // The message is the page's own text: shown as plain text, never read as markup.
    GtkWidget* box = gtk_message_dialog_new(
        w->window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_QUESTION,
        GTK_BUTTONS_NONE, "%s", webkit_script_dialog_get_message(dialog));
    gtk_dialog_add_buttons(GTK_DIALOG(box), confirm_cancel_text, GTK_RESPONSE_CANCEL, confirm_ok_text, GTK_RESPONSE_OK,
                           nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    gtk_window_set_title(GTK_WINDOW(box), std::string(product_name).c_str());
    set_direction_deep(box, GTK_TEXT_DIR_RTL);
    auto* pending = new PendingConfirm{webkit_script_dialog_ref(dialog)};
    g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer p) {
                         static_cast<PendingConfirm*>(p)->answer(response == GTK_RESPONSE_OK);
                         gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     pending);
    // Closed any other way (its window destroyed with it): the page hears "no".
    g_signal_connect(box, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                         auto* confirm = static_cast<PendingConfirm*>(p);
                         confirm->answer(false);
                         webkit_script_dialog_unref(confirm->dialog);
                         delete confirm;
                     }),
                     pending);
    gtk_widget_show(box);
    return TRUE;
}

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
    g_signal_connect(content, ("script-message-with-reply-received::" + channel).c_str(), G_CALLBACK(on_message),
                     w.get());
    webkit_user_content_manager_register_script_message_handler_with_reply(content, channel.c_str(), nullptr);

    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
        "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
        "enable-write-console-messages-to-stdout", FALSE, "hardware-acceleration-policy", webview_memory.acceleration,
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

#ifdef VARKOLIN_WEBVIEW_TEST_CA
void GtkWindows::trust_test_service() {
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
            // The job holds its own references: it may run after this thread has ended.
            std::shared_ptr<WebKitWebContext> c(WEBKIT_WEB_CONTEXT(g_object_ref(ctx)), g_object_unref);
            std::shared_ptr<GTlsCertificate> certificate(G_TLS_CERTIFICATE(g_object_ref(cert)), g_object_unref);
            post_to_main([c, certificate, name] { allow_certificate(c.get(), certificate.get(), name); });
        }
        if (last != nullptr) g_object_unref(last);
        g_object_unref(ctx);
    });
}
#endif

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
