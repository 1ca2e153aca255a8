// The running client in a real X server (Xvfb) and session bus: the main window with the embedded page, the
// command bridge answering the page, a second start handing its deep link to the first, and a clean quit.
// Run by CTest under xvfb-run and dbus-run-session.
#include <gtest/gtest.h>

#include <thread>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "built_file.hpp"
#include "page.hpp"
#include "shell.hpp"

using namespace varkolin::desktop;
using nlohmann::json;
using namespace varkolin::test;

namespace {

const std::string kProgram = built_file(VARKOLIN_BINARY);

json invoke(WebKitWebView* view, const std::string& cmd, const json& args) {
    return page_call(view, "return await window.__VARKOLIN__.invoke(" + json(cmd).dump() + ", " + args.dump() + ");");
}

// Starts the real program (a second instance) with `args` and waits for it to end; its exit status, or -1.
int start_second(const std::vector<std::string>& args) { return run_program_to_end(kProgram, args); }

bool visible(Shell& shell) { return gtk_widget_get_visible(GTK_WIDGET(window_of(shell, "main"))); }

// A StatusNotifier watcher's name on the test's session bus stands for a desktop with a tray host.
guint tray_watcher_name = 0;

void drive(Shell& shell) {
    WebKitWebView* view = view_of(shell, "main");
    GtkWindow* window = window_of(shell, "main");
    ASSERT_NE(view, nullptr);

    spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)) && !webkit_web_view_is_loading(view); }, 20000);
    ASSERT_TRUE(gtk_widget_get_mapped(GTK_WIDGET(window))) << "the main window never mapped";
    EXPECT_STREQ(webkit_web_view_get_uri(view), "varkolin-app://localhost/index.html");
    // The load event may come a little after the webview stops loading, on a busy machine.
    spin_until([&] { return page_call(view, "return document.readyState;")["value"] == "complete"; }, 20000);
    EXPECT_EQ(page_call(view, "return document.readyState;")["value"], "complete");
    // Files come with their type and the policy.
    EXPECT_EQ(page_call(view, R"(const r = await fetch("/assets/placeholder.css", {method: "HEAD"}).catch(() => null);
        return r === null ? "interface" : [r.status, r.headers.get("content-type")];)")["value"],
              page_call(view, R"(return document.getElementById("placeholder") === null ? "interface"
        : [200, "text/css; charset=utf-8"];)")["value"]);
    // The placeholder page (embedded when no built interface exists) loads a module script and a style sheet with
    // crossorigin, as the built interface does.
    EXPECT_EQ(
        page_call(view, R"(return document.getElementById("placeholder") === null ? "interface"
        : [document.documentElement.dataset.loaded, getComputedStyle(document.body).display].join(" ");)")["value"],
        page_call(view,
                  R"(return document.getElementById("placeholder") === null ? "interface" : "yes flex";)")["value"]);
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    EXPECT_EQ(width, 1320);
    EXPECT_EQ(height, 820);
    EXPECT_FALSE(gtk_window_get_decorated(window));

    // The screenshot, kept beside the test as its artefact; the window's edge shows the configured background.
    spin_for(500);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gtk_widget_get_window(GTK_WIDGET(window)), 0, 0, width, height);
    ASSERT_NE(shot, nullptr);
    gdk_pixbuf_save(shot, built_file(SCREENSHOT_PATH).c_str(), "png", nullptr, nullptr);
    const guchar* px = gdk_pixbuf_get_pixels(shot);
    EXPECT_EQ(px[0], 0x12);
    EXPECT_EQ(px[1], 0x13);
    EXPECT_EQ(px[2], 0x17);
    g_object_unref(shot);

    // Commands through the page's bridge: results, argument errors, unknown names, the permission table.
    struct Case {
        std::string cmd;
        json args;
        json expect;  // {"value": …} or {"rejected": …}
    };
    const std::vector<Case> cases = {
        {"live_set_volume", {{"volume", 255}}, {{"value", nullptr}}},
        {"live_snapshot", json::object(), {{"value", {{"connected", false}, {"summary", nullptr}}}}},
        {"live_set_volume",
         {{"volume", 256}},
         {{"rejected", "invalid args `volume` for command `live_set_volume`: expected an integer from 0 to 255"}}},
        // Run from its build tree: a development build leaves autostart alone.
        {"autostart_get", json::object(), {{"value", false}}},
        {"popup_current", json::object(), {{"value", nullptr}}},
        {"Lan_setup", json::object(), {{"rejected", "command Lan_setup not found"}}},
        // No LAN service unit here: answered idle by the back end itself, from the run time.
        {"lan_request",
         {{"request", {{"cmd", "status"}}}},
         {{"value", {{"ok", true}, {"status", {{"state", "idle"}}}}}}},
        {"plugin:app|version", json::object(), {{"value", "0.4.5"}}},
        {"plugin:deep-link|get_current", json::object(), {{"value", nullptr}}},
        {"plugin:process|exit", json::object(), {{"rejected", "plugin:process|exit not allowed on window main"}}},
        {"plugin:opener|open_url",
         {{"url", "file:///etc/passwd"}},
         {{"rejected", "opening file:///etc/passwd is not allowed"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(invoke(view, c.cmd, c.args), c.expect) << c.cmd << " " << c.args.dump();
    // A call nested far too deeply is refused, not followed down until the stack runs out.
    EXPECT_EQ(page_call(view, R"(const n = 200000;
        return JSON.parse(await window.webkit.messageHandlers.varkolin.postMessage(
          '{"cmd":"live_snapshot","args":' + "[".repeat(n) + "]".repeat(n) + "}"));)")["value"],
              json({{"ok", false}, {"error", "the call is nested too deeply"}}));
    // The site root is served as the page it stands for.
    EXPECT_EQ(page_call(view, "return (await fetch('/')).headers.get('content-type');")["value"],
              "text/html; charset=utf-8");
    EXPECT_EQ(shell.live().volume.load(), 100);

    // The content security policy holds: a request to another origin is refused before it leaves.
    EXPECT_EQ(page_call(view, R"(return await new Promise((resolve) => {
        document.addEventListener("securitypolicyviolation", (e) => resolve(e.effectiveDirective), {once: true});
        fetch("http://127.0.0.1:9/").catch(() => {});
        setTimeout(() => resolve("no violation"), 5000);
      });)")["value"],
              "connect-src");
    // Storage works on the interface's origin; the page cannot navigate away.
    EXPECT_EQ(
        page_call(view,
                  "localStorage.setItem('varkolin:test', 'x'); return localStorage.getItem('varkolin:test');")["value"],
        "x");
    page_call(view, "location.href = 'http://127.0.0.1:9/'; return null;");
    spin_for(500);
    EXPECT_STREQ(webkit_web_view_get_uri(view), "varkolin-app://localhost/index.html");

    // A second start with one deep link: the first instance delivers it to the page; the second ends.
    page_call(view,
              "window.__links = []; window.__VARKOLIN__.listen('deep-link://new-url', (p) => window.__links.push(p)); "
              "return null;");
    const std::string link = "varkolin://open?link=%2Fdashboard%2Fmessages";
    EXPECT_EQ(start_second({link}), 0);
    spin_until([&] { return page_call(view, "return window.__links.length;")["value"] == 1; }, 10000);
    EXPECT_EQ(page_call(view, "return window.__links;")["value"], json::array({json::array({link})}));
    EXPECT_EQ(invoke(view, "plugin:deep-link|get_current", json::object())["value"], json::array({link}));
    // Two links deliver nothing, nor does a link after "--": the second start's arguments are read as given.
    EXPECT_EQ(start_second({link, link}), 0);
    EXPECT_EQ(start_second({"--", link}), 0);
    spin_for(500);
    EXPECT_EQ(page_call(view, "return window.__links.length;")["value"], 1);

    // Feed events reach the page only while their feed is current: one queued from the run time before a
    // sign-out is dropped when it is delivered after it.
    page_call(view,
              "window.__live = []; for (const e of ['live://summary', 'live://status']) "
              "window.__VARKOLIN__.listen(e, (p) => window.__live.push([e, p])); return null;");
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(shell.live().task_mutex);
        generation = shell.live().generation;
    }
    std::thread([&] { shell.emit_live("live://summary", json{{"n", 1}}, generation); }).join();
    spin_until([&] { return page_call(view, "return window.__live.length;")["value"] == 1; }, 5000);
    shell.live().connected = true;
    std::thread([&] { shell.emit_live("live://summary", json{{"n", 2}}, generation); }).join();
    stop_live_feed(shell);  // before the queued event is delivered: the main thread is still here
    spin_for(500);
    EXPECT_EQ(page_call(view, "return window.__live;")["value"],
              json::array({json::array({"live://summary", {{"n", 1}}}), json::array({"live://status", false})}));

    // With a tray host on the bus, closing the window hides it; a second start with --autostart leaves it hidden,
    // one without shows it.
    spin_until([&] { return shell.tray_host(); }, 5000);
    ASSERT_TRUE(shell.tray_host()) << "the test's StatusNotifier watcher was not seen";
    // The page learns whether closing keeps the program: asked, and told at each change.
    EXPECT_EQ(invoke(view, "plugin:tray|host_present", json::object()), json({{"value", true}}));
    page_call(view,
              "window.__tray = []; window.__VARKOLIN__.listen('tray://host', (p) => window.__tray.push(p)); "
              "return null;");
    EXPECT_EQ(invoke(view, "plugin:window|close", json::object()), json({{"value", nullptr}}));
    spin_until([&] { return !visible(shell); }, 5000);
    EXPECT_FALSE(visible(shell));
    EXPECT_EQ(start_second({"--autostart"}), 0);
    spin_for(300);
    EXPECT_FALSE(visible(shell));
    EXPECT_EQ(start_second({}), 0);
    spin_until([&] { return visible(shell); }, 5000);
    EXPECT_TRUE(visible(shell));

    // The window cannot be made smaller than its minimum size.
    gtk_window_resize(window, 800, 500);
    spin_for(300);
    gtk_window_get_size(window, &width, &height);
    EXPECT_EQ(width, 1100);
    EXPECT_EQ(height, 660);

    // Shown again, a window left beyond -9999 is put back centred on the work area; one at -9999 stays put.
    struct Place {
        int x, y, expect_x, expect_y;
    };
    for (auto [x, y, ex, ey] : {Place{-10000, 100, (1600 - 1320) / 2, (1000 - 820) / 2}, Place{100, -10000, 140, 90},
                                Place{-9999, 100, -9999, 100}}) {
        gtk_window_move(window, x, y);
        spin_for(300);
        shell.show_main_window();
        spin_for(300);
        int at_x = 0, at_y = 0;
        gtk_window_get_position(window, &at_x, &at_y);
        EXPECT_EQ(at_x, ex) << x << "," << y;
        EXPECT_EQ(at_y, ey) << x << "," << y;
    }

    // Without a tray host nothing could bring a hidden window back: closing it ends the program (the quit path).
    g_bus_unown_name(tray_watcher_name);
    spin_until([&] { return !shell.tray_host(); }, 5000);
    ASSERT_FALSE(shell.tray_host());
    spin_until([&] { return page_call(view, "return window.__tray.length;")["value"] == 1; }, 20000);
    EXPECT_EQ(page_call(view, "return window.__tray;")["value"], json::array({false}));
    EXPECT_EQ(invoke(view, "plugin:tray|host_present", json::object()), json({{"value", false}}));
    EXPECT_FALSE(shell.closing());
    EXPECT_EQ(invoke(view, "plugin:window|close", json::object()), json({{"value", nullptr}}));
    spin_until([&] { return shell.closing().load(); }, 5000);
    EXPECT_TRUE(shell.closing()) << "closing the window without a tray host did not end the program";
}

}  // namespace

TEST(Window, RunsWithBridgeSingleInstanceAndDeepLinks) {
    const auto home = isolated_home("varkolin-window-test");
    tray_watcher_name = g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                                       nullptr, nullptr, nullptr, nullptr, nullptr);

    bool driven = false;
    const int status = run_driven(kProgram, drive, driven);
    EXPECT_TRUE(driven);
    EXPECT_EQ(status, 0);
    // The start wrote the scheme's desktop entry into the test's home; run from its build tree, no autostart entry.
    EXPECT_TRUE(std::filesystem::exists(home / ".local/share/applications/varkolin.desktop"));
    EXPECT_FALSE(std::filesystem::exists(home / ".config/autostart/varkolin.desktop"));
    EXPECT_TRUE(std::filesystem::exists(home / ".local/share/ir.varkolin.app/notification-logo.png"));
    std::filesystem::remove_all(home);
}
