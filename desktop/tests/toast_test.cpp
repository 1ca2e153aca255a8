// The toast against a notification server of the test's own on the session bus (run under dbus-run-session): what
// Notify is sent, escaping by the server's capabilities, the click on the notification handing the launch URL to
// the deep-link path, and the toasts closed with their clicks forgotten at the application's shutdown.
#include "toast.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "config.hpp"
#include "deeplink.hpp"

using namespace varkolin::desktop;
using namespace std::chrono_literals;

namespace {

// The well-known bus name the toast code calls, which the fake server claims on the session bus.
constexpr const char* kServerName = "org.freedesktop.Notifications";
constexpr const char* kServerPath = "/org/freedesktop/Notifications";

// Introspection data for the one interface the fake registers. Notify's arguments are, in order:
// app name, replaced id, icon, summary, body, actions, hints and timeout, and it returns the new
// id.
constexpr const char* kServerXml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

// One Notify as the fake received it, with the id the fake answered.
struct NotifyCall {
    std::string app_name;
    std::string icon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    std::map<std::string, std::string> hints;  // each value as GVariant text with its type, e.g. "byte 0x00"
    std::uint32_t id = 0;
};

// org.freedesktop.Notifications on a connection and a thread of its own, recording the calls it gets.
class FakeServer {
public:
    // Waits up to 10 s for the server thread to leave `starting`. If the wait times out, up()
    // stays false and each test's SetUp fails.
    FakeServer() {
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, 10s, [&] { return state_ != State::starting; });
    }
    // Quitting the loop from this thread ends run(), which then tears down its connection on its
    // own thread before the join returns.
    ~FakeServer() {
        if (loop_ != nullptr) g_main_loop_quit(loop_);
        thread_.join();
    }

    bool up() {
        std::lock_guard lock(mutex_);
        return state_ == State::up;
    }
    // Read by on_call on the server thread when GetCapabilities comes in, hence the atomic.
    void set_markup(bool on) { markup_ = on; }
    std::vector<NotifyCall> notifies() {
        std::lock_guard lock(mutex_);
        return notifies_;
    }
    std::vector<std::uint32_t> closes() {
        std::lock_guard lock(mutex_);
        return closes_;
    }
    // Emits a signal of the server, as a click (ActionInvoked) or a close (NotificationClosed) does.
    void emit(const char* signal, GVariant* args) {
        std::lock_guard lock(mutex_);
        // The sink takes ownership of a floating variant, and flush_signals drops that reference
        // after emitting. The signal is only queued here, because the connection is driven from
        // the server thread.
        pending_signals_.push_back({signal, g_variant_ref_sink(args)});
    }

private:
    enum class State { starting, up, failed };

    // Pushing a new context as this thread's default makes the connection dispatch its method
    // calls here. The test's own default context, which pump_until iterates, never sees them. The
    // connection is a separate one made from the session address, so the toast code under test
    // reaches this object over the bus.
    void run() {
        context_ = g_main_context_new();
        g_main_context_push_thread_default(context_);
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        GDBusConnection* bus =
            address == nullptr ? nullptr
                               : g_dbus_connection_new_for_address_sync(
                                     address,
                                     static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                     nullptr, nullptr, &error);
        g_free(address);
        bool ok = bus != nullptr;
        // The XML holds one interface, so interfaces[0] is org.freedesktop.Notifications.
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kServerXml, nullptr);
        // Only method calls are handled; the interface has no properties.
        static const GDBusInterfaceVTable vtable = {&FakeServer::on_call, nullptr, nullptr, {}};
        guint registration = 0;
        if (ok)
            registration = g_dbus_connection_register_object(bus, kServerPath, node->interfaces[0], &vtable, this,
                                                             nullptr, nullptr);
        ok = ok && registration != 0;
        if (ok) {
            // Flag 4 is the D-Bus do-not-queue flag: if another process already owns the name, the
            // request does not wait and the reply is not 1.
            GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                          "org.freedesktop.DBus", "RequestName",
                                                          g_variant_new("(su)", kServerName, 4u), G_VARIANT_TYPE("(u)"),
                                                          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            guint32 result = 0;
            if (reply != nullptr) {
                g_variant_get(reply, "(u)", &result);
                g_variant_unref(reply);
            }
            ok = result == 1;  // the primary owner
        }
        if (error != nullptr) g_error_free(error);
        // Published for flush_signals, which only ever runs on this thread.
        bus_ = bus;
        // The loop is created before the state is published, so by the time the constructor
        // returns, the destructor has a loop to quit.
        loop_ = g_main_loop_new(context_, FALSE);
        {
            std::lock_guard lock(mutex_);
            state_ = ok ? State::up : State::failed;
        }
        cv_.notify_all();
        if (ok) {
            // Signals asked for by the test go out from this thread, between the calls it serves.
            GSource* tick = g_timeout_source_new(5);
            g_source_set_callback(
                tick,
                [](gpointer data) -> gboolean {
                    static_cast<FakeServer*>(data)->flush_signals();
                    return G_SOURCE_CONTINUE;
                },
                this, nullptr);
            g_source_attach(tick, context_);
            g_source_unref(tick);
            // Runs until the destructor quits the loop.
            g_main_loop_run(loop_);
        }
        // Teardown order: stop serving the object, push out anything still queued, then drop the
        // connection.
        if (registration != 0) g_dbus_connection_unregister_object(bus, registration);
        if (bus != nullptr) {
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_dbus_node_info_unref(node);
        g_main_context_pop_thread_default(context_);
    }

    // The swap under the lock lets emit() queue new signals while these go out. A null destination
    // broadcasts each signal to every listener.
    void flush_signals() {
        std::vector<std::pair<std::string, GVariant*>> signals;
        {
            std::lock_guard lock(mutex_);
            signals.swap(pending_signals_);
        }
        for (auto& [name, args] : signals) {
            g_dbus_connection_emit_signal(bus_, nullptr, kServerPath, kServerName, name.c_str(), args, nullptr);
            g_variant_unref(args);
        }
        // Sends the signals now rather than leaving them to the connection's own pace.
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    }

    // Runs on the server thread for each call to the registered object.
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeServer*>(data);
        const std::string m = method;
        if (m == "GetCapabilities") {
            GVariantBuilder caps;
            g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
            g_variant_builder_add(&caps, "s", "actions");
            g_variant_builder_add(&caps, "s", "body");
            g_variant_builder_add(&caps, "s", "persistence");
            // body-markup is advertised only after set_markup(true); the escaping test changes
            // this between cases.
            if (self->markup_) g_variant_builder_add(&caps, "s", "body-markup");
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
        } else if (m == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(ssss)", "fake", "varkolin tests", "1", "1.2"));
        } else if (m == "Notify") {
            NotifyCall call;
            const gchar *app, *icon, *summary, *body;
            guint32 replaces;
            GVariantIter *actions, *hints;
            gint32 timeout;
            // The &s formats borrow strings from `params`, which lives only for this call, so each
            // is copied into `call` at once.
            g_variant_get(params, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                          &timeout);
            call.app_name = app;
            call.icon = icon;
            call.summary = summary;
            call.body = body;
            const gchar* action;
            while (g_variant_iter_next(actions, "&s", &action)) call.actions.emplace_back(action);
            const gchar* key;
            GVariant* value;
            while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
                // Printing with type annotations gives forms such as "byte 0x00" for urgency,
                // "true" for a boolean and "'varkolin'" for a string. The tests compare against
                // exactly these forms.
                gchar* text = g_variant_print(value, TRUE);
                call.hints[key] = text;
                g_free(text);
                g_variant_unref(value);
            }
            g_variant_iter_free(actions);
            g_variant_iter_free(hints);
            {
                std::lock_guard lock(self->mutex_);
                // Ids start at 1 and only rise, so a nonzero id in a test shows that a Notify was
                // recorded.
                call.id = ++self->last_id_;
                self->notifies_.push_back(call);
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", call.id));
        } else if (m == "CloseNotification") {
            guint32 id;
            g_variant_get(params, "(u)", &id);
            {
                std::lock_guard lock(self->mutex_);
                self->closes_.push_back(id);
            }
            // CloseNotification answers with an empty reply.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else {
            // Any other method is refused, as a real server would refuse a method it does not
            // know.
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                       m.c_str());
        }
    }

    std::thread thread_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    std::atomic<bool> markup_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
    State state_ = State::starting;
    std::uint32_t last_id_ = 0;
    std::vector<NotifyCall> notifies_;
    std::vector<std::uint32_t> closes_;
    std::vector<std::pair<std::string, GVariant*>> pending_signals_;
};

// Runs the test's main context until `done` holds or `limit` passes; whether it held.
template <class F>
bool pump_until(F done, std::chrono::milliseconds limit = 30s) {
    // The deadline is checked only after `done` fails, so a condition that already holds returns
    // true even with a zero limit.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // A null context is the global default one, where the toast code's D-Bus replies and
        // signals are dispatched; the call does not block.
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(2ms);
    }
    return true;
}
void pump_for(std::chrono::milliseconds span) {
    // Always runs the whole span, because `done` never holds.
    pump_until([] { return false; }, span);
}

// The click's handler as the program wires it: the URL goes where a second start's arguments go.
struct Opened {
    std::vector<std::string> urls;
    std::function<void(const std::string&)> handler() {
        return [this](const std::string& url) {
            // The URL goes in as the second argument after the product name, as at a second start.
            // Only URLs that deep_link_from_args accepts are recorded.
            if (auto link = deep_link_from_args({std::string(kProductName), url})) urls.push_back(*link);
        };
    }
};

class Toast : public ::testing::Test {
public:
    // One server for the whole run: a client that saw one owner of the name keeps calling it until it learns of
    // the next.
    static void SetUpTestSuite() {
        // A function-local static lives to the end of the program, so every test in the suite
        // shares this server.
        static FakeServer the_server;
        server = &the_server;
    }
    // Runs once, after the last test of the suite.
    static void TearDownTestSuite() { close_toasts(); }
    void SetUp() override { ASSERT_TRUE(server->up()) << "the fake notification server did not start"; }

    // Shows one toast and waits for the server to get it.
    NotifyCall show(const ToastNotice& notice, Opened& opened) {
        // Counting first means the wait is for a new Notify, not for one left over from an earlier
        // test.
        const std::size_t before = server->notifies().size();
        show_toast(notice, opened.handler());
        EXPECT_TRUE(pump_until([&] { return server->notifies().size() > before; }));
        return server->notifies().back();
    }

    static inline FakeServer* server = nullptr;
};

TEST_F(Toast, NotifyCarriesTheNoticeSilentlyAtLowUrgencyWithTheDefaultAction) {
    Opened opened;
    const NotifyCall call = show(
        {"دعوت به لابی", "نیلوفر تو رو دعوت کرد", "varkolin://open?link=%2Flobbies%2F12", "/tmp/varkolin-logo.png"},
        opened);
    EXPECT_EQ(call.app_name, "Varkolin");
    EXPECT_EQ(call.summary, "دعوت به لابی");
    EXPECT_EQ(call.body, "نیلوفر تو رو دعوت کرد");
    EXPECT_EQ(call.icon, "/tmp/varkolin-logo.png");
    ASSERT_EQ(call.actions.size(), 2u);  // key, label
    EXPECT_EQ(call.actions[0], "default");
    // Urgency byte 0 is the specification's low level.
    EXPECT_EQ(call.hints.at("urgency"), "byte 0x00");
    EXPECT_EQ(call.hints.at("suppress-sound"), "true");
    EXPECT_EQ(call.hints.at("desktop-entry"), "'varkolin'");
    // No sound of its own, and kept in the server's list.
    EXPECT_FALSE(call.hints.contains("sound-file"));
    EXPECT_FALSE(call.hints.contains("sound-name"));
    EXPECT_FALSE(call.hints.contains("transient"));

    // Without a body or a logo: an empty body, no icon.
    const NotifyCall bare = show({"فقط عنوان", std::nullopt, "varkolin://open", std::nullopt}, opened);
    EXPECT_EQ(bare.summary, "فقط عنوان");
    EXPECT_EQ(bare.body, "");
    EXPECT_EQ(bare.icon, "");
}

TEST_F(Toast, BodyIsEscapedOnlyForServersThatReadMarkup) {
    const std::string title = "<b>سلام</b> & خداحافظ";
    const std::string body = "a <i>b</i> & c > d 'e' \"f\"";
    struct Case {
        bool markup;
        std::string body;
    };
    // With markup, all five of <, >, &, ' and " become entities. Without it, the body is passed
    // through unchanged.
    for (const Case& c :
         {Case{true, "a &lt;i&gt;b&lt;/i&gt; &amp; c &gt; d &apos;e&apos; &quot;f&quot;"}, Case{false, body}}) {
        server->set_markup(c.markup);
        Opened opened;
        const NotifyCall call = show({title, body, "varkolin://open", std::nullopt}, opened);
        EXPECT_EQ(call.body, c.body) << c.markup;
        // The summary is plain text to every server.
        EXPECT_EQ(call.summary, title) << c.markup;
    }
    // Restores the default so later tests see a server without markup.
    server->set_markup(false);
}

TEST_F(Toast, ClickHandsTheLaunchUrlToTheDeepLinkPath) {
    Opened opened;
    const std::string url = "varkolin://open?link=%2Fdashboard%2Fmessages%2F1";
    const NotifyCall call = show({"پیام تازه", "کاوه: امشب بازی هست؟", url, std::nullopt}, opened);
    const NotifyCall other = show({"دیگری", std::nullopt, "varkolin://open", std::nullopt}, opened);

    // Another action key, or another notification's id closed, opens nothing.
    server->emit("ActionInvoked", g_variant_new("(us)", call.id, "something-else"));
    // Close reason 2 on the other notification must not be taken as a click on either one.
    server->emit("NotificationClosed", g_variant_new("(uu)", other.id, 2u));
    // Gives both signals time to arrive and be ignored before the real click is sent.
    pump_for(200ms);
    EXPECT_TRUE(opened.urls.empty());

    server->emit("ActionInvoked", g_variant_new("(us)", call.id, "default"));
    // Only the default action on this notification's own id opens its URL.
    ASSERT_TRUE(pump_until([&] { return !opened.urls.empty(); }));
    EXPECT_EQ(opened.urls, std::vector<std::string>{url});
}

TEST_F(Toast, ShutdownClosesTheToastsAndForgetsTheirClicks) {
    Opened opened;
    NotifyCall call;
    // NON_UNIQUE runs the application without claiming a unique name on the bus.
    GApplication* app = g_application_new("ir.varkolin.toasttest", G_APPLICATION_NON_UNIQUE);
    struct Run {
        Toast* test;
        Opened* opened;
        NotifyCall* call;
    } run{this, &opened, &call};
    g_signal_connect(
        app, "activate", G_CALLBACK(+[](GApplication* a, gpointer data) {
            auto* r = static_cast<Run*>(data);
            *r->call = r->test->show({"پیش از خروج", std::nullopt, "varkolin://open", std::nullopt}, *r->opened);
            g_application_quit(a);
        }),
        &run);
    EXPECT_EQ(g_application_run(app, 0, nullptr), 0);
    ASSERT_NE(call.id, 0u);
    // Checked right after the run returns, with no pumping, so CloseNotification must already have
    // reached the server during shutdown.
    const auto closed = server->closes();
    EXPECT_NE(std::find(closed.begin(), closed.end(), call.id), closed.end());

    // A click the server still reports after the end reaches nothing.
    server->emit("ActionInvoked", g_variant_new("(us)", call.id, "default"));
    // Gives the late click time to be delivered; the empty list then shows the handler was
    // forgotten.
    pump_for(300ms);
    EXPECT_TRUE(opened.urls.empty());
    g_object_unref(app);
}

}  // namespace
