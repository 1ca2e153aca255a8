// The build scripts/run.sh makes, pointed at the local stand-in: a client that starts while the stand-in is down
// shows the offline screen and recovers once the stand-in comes up (its certificate trusted for every load, the
// stored token read off the main thread); a player signs in through the site's link; and the real program, run from
// its build tree while the stand-in offers an update, stays running with its file unchanged. Run by CTest under
// xvfb-run and dbus-run-session.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "child.hpp"
#include "keyring.hpp"
#include "page.hpp"
#include "shell.hpp"
#include "standin.hpp"
#include "token.hpp"

#include <varkolin/service_host.hpp>

using namespace varkolin::desktop;
using namespace varkolin::test;

namespace {

// One secret for every start of the stand-in here, so a token it made before still counts after a restart.
const std::string standin_secret = "VARKOLIN_STANDIN_SECRET=local-service-test-secret-0123456789abcdef";

unsigned short service_port() {
    const std::string host(varkolin::service_host());
    return static_cast<unsigned short>(std::stoi(host.substr(host.find(':') + 1)));
}

std::unique_ptr<Standin> start_standin() {
    auto s = std::make_unique<Standin>(std::string(), service_port(), std::vector<std::string>{standin_secret});
    return s->https_port == service_port() ? std::move(s) : nullptr;
}

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string body_text(WebKitWebView* view) {
    auto text = page_call(view, "return document.body ? document.body.innerText : '';")["value"];
    return text.is_string() ? text.get<std::string>() : "";
}

bool shows(WebKitWebView* view, const std::string& text) { return body_text(view).find(text) != std::string::npos; }

// Clicks the first button whose text holds `label`; false when there is none.
bool click(WebKitWebView* view, const std::string& label) {
    return page_call(view, "const b = [...document.querySelectorAll('button')].find((b) => b.textContent.includes(" +
                               json(label).dump() + ")); if (b) b.click(); return !!b;")["value"] == true;
}

std::optional<std::string> stored_token() {
    SessionTokenStore store;
    auto t = store.read();
    if (!t || !*t) return std::nullopt;
    return std::string((*t)->view());
}

// Starts the real program with `args` and waits for it to end; its exit status, or -1.
int start_second(const std::vector<std::string>& args) { return run_program_to_end(VARKOLIN_BINARY, args); }

std::unique_ptr<Standin> standin;
std::string first_token;

constexpr const char* offline_title = "به سرور وارکولین وصل نشدیم";
// The signed-in layout's title bar search.
constexpr const char* signed_in_mark = "جستجوی بازیکن، لابی یا صفحه";
constexpr const char* login_button = "ورود با سایت";

void drive(Shell& shell) {
    WebKitWebView* view = shell.webview("main");
    ASSERT_NE(view, nullptr);
    spin_until([&] { return !webkit_web_view_is_loading(view); }, 20000);

    // The stand-in is down: the stored token stays, the offline screen shows.
    spin_until([&] { return shows(view, offline_title); }, 20000);
    ASSERT_TRUE(shows(view, offline_title)) << body_text(view);

    // It comes up late: the retry reaches it over verified TLS and signs in with the stored token.
    standin = start_standin();
    ASSERT_NE(standin, nullptr) << "the stand-in did not start on port " << service_port();
    spin_until([&] {
        if (shows(view, signed_in_mark)) return true;
        (void)click(view, "دوباره امتحان کن");
        spin_for(1000);
        return shows(view, signed_in_mark);
    }, 30000);
    ASSERT_TRUE(shows(view, signed_in_mark)) << body_text(view);
    EXPECT_EQ(stored_token(), first_token);

    // Signed out, then signed in again through the site: the page's sign-in leaves a pending login, the site's
    // confirmation gives the auth link, and a second start of the program hands it over.
    EXPECT_TRUE(page_call(view, "await window.__VARKOLIN__.invoke('session_token_clear'); location.reload(); return true;")
                    ["value"] == true);
    spin_until([&] { return shows(view, login_button); }, 20000);
    ASSERT_TRUE(shows(view, login_button)) << body_text(view);
    EXPECT_EQ(stored_token(), std::nullopt);
    ASSERT_TRUE(click(view, login_button));
    json pending;
    spin_until([&] {
        pending = page_call(view, "return sessionStorage.getItem('varkolin:pending-login');")["value"];
        return pending.is_string();
    }, 10000);
    ASSERT_TRUE(pending.is_string());
    const json login = json::parse(pending.get<std::string>());
    const json challenge = page_call(view, R"(const v = new TextEncoder().encode()" + json(login["verifier"]).dump() + R"();
        const d = new Uint8Array(await crypto.subtle.digest("SHA-256", v));
        return btoa(String.fromCharCode(...d)).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");)")["value"];
    ASSERT_TRUE(challenge.is_string());
    const json issued = standin->post("/__test/login", {{"userId", 2}, {"challenge", challenge}, {"state", login["state"]}});
    ASSERT_TRUE(issued["data"]["link"].is_string()) << issued.dump();
    EXPECT_EQ(start_second({issued["data"]["link"].get<std::string>()}), 0);
    spin_until([&] { return shows(view, signed_in_mark); }, 20000);
    ASSERT_TRUE(shows(view, signed_in_mark)) << body_text(view);
    const auto second = stored_token();
    ASSERT_TRUE(second);
    EXPECT_NE(*second, first_token);
}

}  // namespace

TEST(LocalService, RecoversFromOfflineSignsInAndNeverReplacesItsBuild) {
    const auto home = isolated_home("varkolin-local-test");
    std::filesystem::create_directories(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
    auto keyring = start_keyring("varkolin-test");
    ASSERT_NE(keyring, nullptr) << "the Secret Service did not come up";
    {
        auto first = start_standin();
        ASSERT_NE(first, nullptr) << "the stand-in did not start on port " << service_port();
        first_token = first->token(1);
    }
    {
        SessionTokenStore store;
        ASSERT_TRUE(store.write(first_token));
    }
    const std::string program = slurp(VARKOLIN_BINARY);
    ASSERT_FALSE(program.empty());

    bool driven = false;
    const int status = run_driven(VARKOLIN_BINARY, drive, driven);
    EXPECT_TRUE(driven);
    EXPECT_EQ(status, 0);
    ASSERT_NE(standin, nullptr);

    // The real program as scripts/run.sh starts it, while the stand-in offers an update: run from its build tree,
    // it never fetches or installs one, stays running, and its file stays as it was.
    standin->post("/__test/update", json::object());
    standin->call(boost::beast::http::verb::delete_, "/__test/requests");
    Child client({VARKOLIN_BINARY});
    ASSERT_TRUE(client.started());
    std::this_thread::sleep_for(std::chrono::seconds(12));
    EXPECT_EQ(waitpid(client.pid(), nullptr, WNOHANG), 0) << "the client ended by itself";
    EXPECT_EQ(slurp(VARKOLIN_BINARY), program) << "the client's program file changed";
    const auto requests = standin->call(boost::beast::http::verb::get, "/__test/requests").second;
    EXPECT_EQ(requests.dump().find("/download/"), std::string::npos) << requests.dump();
    client.stop();
    standin.reset();
    keyring.reset();
    std::filesystem::remove_all(home);
}
