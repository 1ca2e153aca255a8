// A build pointed at the local stand-in (what scripts/run.sh makes): the page's own HTTPS calls reach the stand-in,
// whose certificate only the test authority vouches for, and the signed-out page shows the login screen. Run by CTest under xvfb-run and dbus-run-session.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "child.hpp"
#include "page.hpp"
#include "shell.hpp"

#include <varkolin/service_host.hpp>

using namespace varkolin::desktop;
using namespace varkolin::test;

namespace {

void drive(Shell& shell) {
    WebKitWebView* view = shell.webview("main");
    ASSERT_NE(view, nullptr);
    spin_until([&] { return !webkit_web_view_is_loading(view); }, 20000);
    const std::string origin = varkolin::service_origin();

    // The page reaches the service over verified TLS: an answer, not a network error.
    EXPECT_EQ(page_call(view, "return (await fetch('" + origin + "/api/auth/me')).status;")["value"], 401);

    // Signed out, the page shows the login screen.
    const std::string login = "ورود با سایت";
    spin_until([&] {
        auto text = page_call(view, "return document.body ? document.body.innerText : '';")["value"];
        return text.is_string() && text.get<std::string>().find(login) != std::string::npos;
    }, 20000);
    const auto text = page_call(view, "return document.body.innerText;")["value"].get<std::string>();
    EXPECT_NE(text.find(login), std::string::npos) << text;

    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(shell.window("main")));
    if (GdkPixbuf* shot = gdk != nullptr ? gdk_pixbuf_get_from_window(gdk, 0, 0, 1320, 820) : nullptr) {
        gdk_pixbuf_save(shot, SCREENSHOT_PATH, "png", nullptr, nullptr);
        g_object_unref(shot);
    }
}

}  // namespace

TEST(LocalService, PageReachesTheStandinAndShowsTheLogin) {
    const std::string host(varkolin::service_host());
    const std::string port = host.substr(host.find(':') + 1);
    Child standin({"/usr/bin/node", STANDIN_MAIN, "--https-port", port, "--udp-port", "0", "--exit-with-parent"});
    // Ready once it says where it listens.
    bool ready = false;
    for (int i = 0; i < 20 && !ready; ++i) {
        auto line = standin.read_line(std::chrono::seconds(10));
        if (!line) break;
        ready = line->find("https://localhost:" + port) != std::string::npos;
    }
    ASSERT_TRUE(ready) << "the stand-in did not start on port " << port;

    const auto home = isolated_home("varkolin-local-test");

    bool driven = false;
    const int status = run_driven(VARKOLIN_BINARY, drive, driven);
    EXPECT_TRUE(driven);
    EXPECT_EQ(status, 0);
    std::filesystem::remove_all(home);
}
