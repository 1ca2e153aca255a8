// The running client's own dialogs and the alert's popup window in a real X server (Xvfb, a 1280×800 screen) and
// session bus: a page's confirm() answered through the shell's dialog, and the popup's place, size, focus and reuse.
// Run by CTest under xvfb-run and dbus-run-session.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "built_file.hpp"
#include "page.hpp"
#include "shell.hpp"

using namespace varkolin::desktop;
using nlohmann::json;
using namespace varkolin::test;

namespace {

constexpr int kScreenWidth = 1280, kScreenHeight = 800;

// The shown message dialogs among the program's windows.
std::vector<GtkWidget*> message_dialogs() {
    std::vector<GtkWidget*> found;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr; l = l->next)
        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            found.push_back(GTK_WIDGET(l->data));
    g_list_free(all);
    return found;
}

int application_windows() {
    int n = 0;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr; l = l->next)
        if (GTK_IS_APPLICATION_WINDOW(l->data)) ++n;
    g_list_free(all);
    return n;
}

// The parent of process `pid` and its program's name (the file name of its first argument); a parent of 0 when the
// process is gone.
std::pair<pid_t, std::string> parent_and_program(pid_t pid) {
    const auto dir = std::filesystem::path("/proc") / std::to_string(pid);
    std::ifstream stat(dir / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) return {0, ""};
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    std::ifstream cmdline(dir / "cmdline");
    std::string first;
    std::getline(cmdline, first, '\0');
    return {parent, std::filesystem::path(first).filename().string()};
}

// The WebKit web content processes this program started, directly or below a process of its own.
int own_web_processes() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        auto [parent, program] = parent_and_program(std::stoi(name));
        if (program != "WebKitWebProcess") continue;
        for (int depth = 0; parent > 1 && depth < 16; ++depth) {
            if (parent == getpid()) {
                ++count;
                break;
            }
            parent = parent_and_program(parent).first;
        }
    }
    return count;
}

std::string button_label(GtkWidget* dialog, int response) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
    return button == nullptr ? "(none)" : gtk_button_get_label(GTK_BUTTON(button));
}

void check_confirm(Shell& shell) {
    WebKitWebView* view = view_of(shell, "main");
    GtkWindow* main = window_of(shell, "main");
    // Markup in the page's text is shown as it is written, never read.
    const std::string message = "این آدرس حذف بشه؟ <b>x</b> & <i>";
    enum class Close { ok, cancel, escape, destroyed };
    struct Case {
        Close close;
        bool expect;
    };
    for (auto [close, expect] : {Case{Close::ok, true}, Case{Close::cancel, false}, Case{Close::escape, false},
                                 Case{Close::destroyed, false}}) {
        PendingCall pending;
        start_page_call(view, "return confirm(" + json(message).dump() + ");", pending);
        spin_until([] { return !message_dialogs().empty(); }, 10000);
        const auto dialogs = message_dialogs();
        ASSERT_EQ(dialogs.size(), 1u) << "the page's confirm opened no dialog";
        GtkWidget* dialog = dialogs.front();
        gchar* text = nullptr;
        gboolean markup = TRUE;
        g_object_get(dialog, "text", &text, "use-markup", &markup, nullptr);
        EXPECT_EQ(std::string(text != nullptr ? text : ""), message);
        EXPECT_FALSE(markup);
        g_free(text);
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), main);
        EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
        EXPECT_EQ(gtk_widget_get_direction(dialog), GTK_TEXT_DIR_RTL);
        EXPECT_EQ(gtk_widget_get_direction(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK)),
                  GTK_TEXT_DIR_RTL);
        EXPECT_EQ(button_label(dialog, GTK_RESPONSE_OK), "تایید");
        EXPECT_EQ(button_label(dialog, GTK_RESPONSE_CANCEL), "انصراف");
        // The page waits for the answer meanwhile.
        spin_for(300);
        EXPECT_FALSE(pending.done);
        if (close == Close::ok) {
            GdkPixbuf* shot =
                gdk_pixbuf_get_from_window(gdk_get_default_root_window(), 0, 0, kScreenWidth, kScreenHeight);
            ASSERT_NE(shot, nullptr);
            gdk_pixbuf_save(shot, built_file(SCREENSHOT_DIR "/confirm_dialog_test.png").c_str(), "png", nullptr,
                            nullptr);
            g_object_unref(shot);
        }
        switch (close) {
            case Close::ok: gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK); break;
            case Close::cancel: gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL); break;
            case Close::escape: gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT); break;
            case Close::destroyed: gtk_widget_destroy(dialog); break;
        }
        spin_until([&] { return pending.done; }, 10000);
        ASSERT_TRUE(pending.done) << "the page's confirm was never answered";
        EXPECT_EQ(json::parse(pending.result), json({{"value", expect}})) << static_cast<int>(close);
        spin_until([] { return message_dialogs().empty(); }, 5000);
        EXPECT_TRUE(message_dialogs().empty());
    }
}

void check_popup(Shell& shell) {
    GtkWindow* main = window_of(shell, "main");
    WebKitWebView* main_view = view_of(shell, "main");
    gtk_window_present(main);
    spin_until([&] { return gtk_window_is_active(main); }, 3000);
    const bool main_focused = gtk_window_is_active(main);
    page_call(main_view,
              "window.__shown = []; window.__VARKOLIN__.listen('popup://show', (p) => window.__shown.push(p)); "
              "return null;");

    // The first alert: a new window in the work area's bottom-right corner.
    const PopupNotice first{"پیام تازه", std::string("سلام"), std::string("/dashboard/messages")};
    shell.popup().current = first;
    shell.show_popup(first);
    GtkWindow* popup = window_of(shell, "popup");
    WebKitWebView* view = view_of(shell, "popup");
    ASSERT_NE(popup, nullptr);
    spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(popup)) && !webkit_web_view_is_loading(view); }, 20000);
    ASSERT_TRUE(gtk_widget_get_mapped(GTK_WIDGET(popup))) << "the popup never mapped";
    EXPECT_STREQ(webkit_web_view_get_uri(view), "varkolin-app://localhost/popup.html");

    const int expect_x = kScreenWidth - 360 - 12, expect_y = kScreenHeight - 92 - 12;
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(popup, &x, &y);
    gtk_window_get_size(popup, &width, &height);
    EXPECT_EQ(x, expect_x);
    EXPECT_EQ(y, expect_y);
    EXPECT_EQ(width, 360);
    EXPECT_EQ(height, 92);
    // Where the X server put it, not only what GTK asked for.
    int root_x = 0, root_y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(popup)), &root_x, &root_y);
    EXPECT_EQ(root_x, expect_x);
    EXPECT_EQ(root_y, expect_y);
    EXPECT_FALSE(gtk_window_get_decorated(popup));
    EXPECT_FALSE(gtk_window_get_resizable(popup));
    EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(popup));
    // Never focused: it does not take focus when mapped nor later, and the main window keeps what it had.
    EXPECT_FALSE(gtk_window_get_accept_focus(popup));
    EXPECT_FALSE(gtk_window_get_focus_on_map(popup));
    spin_for(500);
    EXPECT_FALSE(gtk_window_is_active(popup));
    EXPECT_EQ(gtk_window_is_active(main), main_focused);

    // The screenshot of the whole screen, kept beside the other window tests' artefacts; the popup's card shows
    // its background near its bottom-left corner.
    // The interface's popup page draws its card once it has the notice (the placeholder page has no root to draw in).
    const std::string drawn =
        "return document.getElementById('root') === null || document.querySelector('[data-popup-card]') !== null;";
    spin_until([&] { return page_call(view, drawn)["value"] == true; }, 10000);
    EXPECT_EQ(page_call(view, drawn)["value"], true);
    // The screen is read until the popup has painted (the webviews draw a moment after the page is ready).
    auto corner_colour = [&](GdkPixbuf* shot) {
        const guchar* px = gdk_pixbuf_get_pixels(shot) + (expect_y + 92 - 4) * gdk_pixbuf_get_rowstride(shot) +
                           (expect_x + 4) * gdk_pixbuf_get_n_channels(shot);
        return std::array<int, 3>{px[0], px[1], px[2]};
    };
    const std::array<int, 3> background{0x1c, 0x1e, 0x24};
    GdkPixbuf* shot = nullptr;
    spin_until(
        [&] {
            if (shot != nullptr) g_object_unref(shot);
            shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), 0, 0, kScreenWidth, kScreenHeight);
            return shot != nullptr && corner_colour(shot) == background;
        },
        10000);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(corner_colour(shot), background);
    // A moment more for the card's text, then the screenshot.
    spin_for(500);
    g_object_unref(shot);
    shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), 0, 0, kScreenWidth, kScreenHeight);
    ASSERT_NE(shot, nullptr);
    gdk_pixbuf_save(shot, built_file(SCREENSHOT_DIR "/popup_window_test.png").c_str(), "png", nullptr, nullptr);
    g_object_unref(shot);

    // The popup page calls only what it uses: its popup commands answer, the session token, the LAN service,
    // autostart and sending events to the main page are refused to it.
    const auto invoke = [&](const std::string& command) {
        return page_call(view, "return await window.__VARKOLIN__.invoke(" + json(command).dump() + ", {});");
    };
    EXPECT_EQ(invoke("popup_current"), json({{"value", write_popup_notice(first)}}));
    for (const char* refused : {"session_token_get", "lan_request", "lan_install", "autostart_set", "plugin:event|emit",
                                "plugin:event|emit_to"})
        EXPECT_EQ(invoke(refused), json({{"rejected", std::string(refused) + " not allowed on window popup"}}))
            << refused;

    // The popup's page runs in the main window's web process, and its calls are still the popup's own.
    EXPECT_EQ(own_web_processes(), 1);
    EXPECT_EQ(page_call(view, "return await window.__VARKOLIN__.invoke('plugin:window|is_maximized', {});"),
              json({{"rejected", "plugin:window|is_maximized not allowed on window popup"}}));

    // A second alert while it is open: no second window; the open one hears popup://show with the new notice, the
    // main window does not.
    page_call(view,
              "window.__shown = []; window.__VARKOLIN__.listen('popup://show', (p) => window.__shown.push(p)); "
              "return null;");
    const PopupNotice second{"دعوت به لابی", std::nullopt, std::nullopt};
    shell.popup().current = second;
    shell.show_popup(second);
    spin_until([&] { return page_call(view, "return window.__shown.length;")["value"] == 1; }, 5000);
    EXPECT_EQ(page_call(view, "return window.__shown;")["value"], json::array({write_popup_notice(second)}));
    EXPECT_EQ(window_of(shell, "popup"), popup);
    EXPECT_EQ(application_windows(), 2);
    EXPECT_EQ(page_call(main_view, "return window.__shown.length;")["value"], 0);

    // Closed, the next alert makes a new window in the same place.
    shell.close_popup_window();
    spin_until([&] { return window_of(shell, "popup") == nullptr; }, 5000);
    EXPECT_EQ(window_of(shell, "popup"), nullptr);
    EXPECT_EQ(application_windows(), 1);
    shell.show_popup(first);
    ASSERT_NE(window_of(shell, "popup"), nullptr);
    spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window_of(shell, "popup"))); }, 10000);
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window_of(shell, "popup"))), &root_x, &root_y);
    EXPECT_EQ(root_x, expect_x);
    EXPECT_EQ(root_y, expect_y);
    shell.close_popup_window();
}

void drive(Shell& shell) {
    WebKitWebView* view = view_of(shell, "main");
    GtkWindow* window = window_of(shell, "main");
    ASSERT_NE(view, nullptr);
    spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)) && !webkit_web_view_is_loading(view); }, 20000);
    spin_until([&] { return page_call(view, "return document.readyState;")["value"] == "complete"; }, 20000);
    ASSERT_EQ(page_call(view, "return document.readyState;")["value"], "complete");
    check_confirm(shell);
    check_popup(shell);
}

}  // namespace

TEST(Window, ConfirmDialogAndPopupWindow) {
    const auto home = isolated_home("varkolin-popup-test");
    bool driven = false;
    const int status = run_driven(built_file(VARKOLIN_BINARY), drive, driven);
    EXPECT_TRUE(driven);
    EXPECT_EQ(status, 0);
    std::filesystem::remove_all(home);
}
