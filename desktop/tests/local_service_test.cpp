// The build scripts/run.sh makes, pointed at the local stand-in: a client that starts while the stand-in is down
// shows the offline screen and recovers once the stand-in comes up (its certificate trusted for every load, the
// stored token read off the main thread); a player signs in through the site's link; the real program, run from
// its build tree while the stand-in offers an update, stays running with its file unchanged; a keyring waiting on
// its unlock prompt never holds the window back; and an installed copy refuses a package that is no program, then
// takes one that is and restarts into it. Run by CTest under xvfb-run and dbus-run-session.
#include <gtest/gtest.h>

#define GCR_API_SUBJECT_TO_CHANGE
#include <gcr/gcr-base.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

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

// The quit action as the README's gdbus line sends it; false when the running client did not take it in time.
bool activate_quit(std::chrono::milliseconds limit) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return false;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "ir.varkolin.app", "/ir/varkolin/app", "org.gtk.Actions", "Activate",
        g_variant_new("(s@av@a{sv})", "quit", g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0),
                      g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
        nullptr, G_DBUS_CALL_FLAGS_NONE, static_cast<int>(limit.count()), nullptr, &error);
    if (reply != nullptr) g_variant_unref(reply);
    if (error != nullptr) {
        ADD_FAILURE() << "quit: " << error->message;
        g_error_free(error);
    }
    g_object_unref(bus);
    return reply != nullptr;
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A home of the test's own with a runtime folder for the keyring.
std::filesystem::path test_home(const std::string& name) {
    const auto home = isolated_home(name);
    std::filesystem::create_directories(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
    return home;
}

// Starts the real program with `args` and waits for it to end; its exit status, or -1.
int start_second(const std::vector<std::string>& args) { return run_program_to_end(VARKOLIN_BINARY, args); }

std::unique_ptr<Standin> standin;
std::string first_token;

constexpr const char* kOfflineTitle = "به سرور وارکولین وصل نشدیم";
// The signed-in layout's title bar search.
constexpr const char* kSignedInMark = "جستجوی بازیکن، لابی یا صفحه";
constexpr const char* kLoginButton = "ورود با سایت";

void drive(Shell& shell) {
    WebKitWebView* view = view_of(shell, "main");
    ASSERT_NE(view, nullptr);
    spin_until([&] { return !webkit_web_view_is_loading(view); }, 20000);

    // The stand-in is down: the stored token stays, the offline screen shows.
    spin_until([&] { return shows(view, kOfflineTitle); }, 20000);
    ASSERT_TRUE(shows(view, kOfflineTitle)) << body_text(view);

    // It comes up late: the retry reaches it over verified TLS and signs in with the stored token.
    standin = start_standin();
    ASSERT_NE(standin, nullptr) << "the stand-in did not start on port " << service_port();
    spin_until(
        [&] {
            if (shows(view, kSignedInMark)) return true;
            (void)click(view, "دوباره امتحان کن");
            spin_for(1000);
            return shows(view, kSignedInMark);
        },
        30000);
    ASSERT_TRUE(shows(view, kSignedInMark)) << body_text(view);
    EXPECT_EQ(stored_token(), first_token);

    // Signed out, then signed in again through the site: the page's sign-in leaves a pending login, the site's
    // confirmation gives the auth link, and a second start of the program hands it over.
    EXPECT_TRUE(
        page_call(
            view,
            "await window.__VARKOLIN__.invoke('session_token_clear'); location.reload(); return true;")["value"] ==
        true);
    spin_until([&] { return shows(view, kLoginButton); }, 20000);
    ASSERT_TRUE(shows(view, kLoginButton)) << body_text(view);
    EXPECT_EQ(stored_token(), std::nullopt);
    ASSERT_TRUE(click(view, kLoginButton));
    json pending;
    spin_until(
        [&] {
            pending = page_call(view, "return sessionStorage.getItem('varkolin:pending-login');")["value"];
            return pending.is_string();
        },
        10000);
    ASSERT_TRUE(pending.is_string());
    const json login = json::parse(pending.get<std::string>());
    const json challenge =
        page_call(view, R"(const v = new TextEncoder().encode()" + json(login["verifier"]).dump() + R"();
        const d = new Uint8Array(await crypto.subtle.digest("SHA-256", v));
        return btoa(String.fromCharCode(...d)).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");)")["value"];
    ASSERT_TRUE(challenge.is_string());
    const json issued =
        standin->post("/__test/login", {{"userId", 2}, {"challenge", challenge}, {"state", login["state"]}});
    ASSERT_TRUE(issued["data"]["link"].is_string()) << issued.dump();
    EXPECT_EQ(start_second({issued["data"]["link"].get<std::string>()}), 0);
    spin_until([&] { return shows(view, kSignedInMark); }, 20000);
    ASSERT_TRUE(shows(view, kSignedInMark)) << body_text(view);
    const auto second = stored_token();
    ASSERT_TRUE(second);
    EXPECT_NE(*second, first_token);
}

}  // namespace

TEST(LocalService, RecoversFromOfflineSignsInAndNeverReplacesItsBuild) {
    const auto home = test_home("varkolin-local-test");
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

// The login keyring is locked and its unlock prompt stays open: the window still takes the quit action at once (the
// keyring waits on a thread of its own, which the quit does not wait for), and the prompt, dismissed by the test's
// prompter, leaves the stored token where it was.
TEST(LocalService, ALockedKeyringNeitherHoldsTheWindowNorLosesTheToken) {
    const auto home = test_home("varkolin-locked-test");
    const char* prompter = gcr_mock_prompter_start();
    ASSERT_NE(prompter, nullptr);
    auto keyring = start_keyring("varkolin-test", {"GNOME_KEYRING_TEST_PROMPTER=" + std::string(prompter)});
    ASSERT_NE(keyring, nullptr) << "the Secret Service did not come up";
    {
        SessionTokenStore store;
        ASSERT_TRUE(store.write("kept-token"));
    }
    ASSERT_TRUE(lock_default_collection());

    constexpr auto prompt_open = std::chrono::seconds(12);
    gcr_mock_prompter_set_delay_msec(static_cast<guint>(std::chrono::milliseconds(prompt_open).count()));
    gcr_mock_prompter_expect_password_cancel();
    Child client({VARKOLIN_BINARY});
    ASSERT_TRUE(client.started());
    ASSERT_TRUE(wait_for([] { return gcr_mock_prompter_is_prompting(); }, std::chrono::seconds(30)))
        << "the client never asked to unlock the keyring";

    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(activate_quit(std::chrono::seconds(3))) << "the window did not take the quit action";
    EXPECT_EQ(client.wait(std::chrono::seconds(6)), 0) << "the client did not end while the prompt was open";
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(8));
    EXPECT_TRUE(gcr_mock_prompter_is_prompting()) << "the prompt ended before the quit was measured";

    // Once the prompt is dismissed, the token is still stored: a later run that unlocks finds it.
    ASSERT_TRUE(wait_for([] { return !gcr_mock_prompter_is_prompting(); }, prompt_open + std::chrono::seconds(10)));
    gcr_mock_prompter_set_delay_msec(0);
    gcr_mock_prompter_expect_password_ok("varkolin-test", nullptr);
    {
        SessionTokenStore later;
        auto found = later.read();
        ASSERT_TRUE(found && *found) << (found ? "no token" : found.error().full());
        EXPECT_EQ((*found)->view(), "kept-token");
    }
    client.stop();
    keyring.reset();
    gcr_mock_prompter_stop();
    std::filesystem::remove_all(home);
}

namespace {

// A gzip tar package of the programs `varkolin` and `varkolin-lan` from these files; its path.
std::filesystem::path make_package(const std::filesystem::path& dir, const std::filesystem::path& client,
                                   const std::filesystem::path& lan) {
    const auto stage = dir / "stage";
    std::filesystem::create_directories(stage);
    std::filesystem::copy_file(client, stage / "varkolin", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(lan, stage / "varkolin-lan", std::filesystem::copy_options::overwrite_existing);
    const auto out = dir / "varkolin-0.4.6.tar.gz";
    Child tar({"/usr/bin/tar", "-C", stage.string(), "-czf", out.string(), "varkolin", "varkolin-lan"});
    EXPECT_EQ(tar.wait(std::chrono::seconds(30)), 0);
    return out;
}

std::size_t entries(const std::filesystem::path& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

}  // namespace

// An installed copy of the client (outside its build tree, with the LAN service beside it) checks for an update at
// start. The stand-in's demo package, a signed text file, is downloaded and refused: both programs stay and the
// client keeps running. A package of two programs of this machine that answer 0.4.6 replaces both, and the client
// restarts into the new one, which reports its version.
TEST(LocalService, AnInstalledCopyRefusesAPackageThatIsNoProgramAndRestartsIntoOneThatIs) {
    const auto home = test_home("varkolin-update-test");
    auto keyring = start_keyring("varkolin-test");
    ASSERT_NE(keyring, nullptr) << "the Secret Service did not come up";
    auto standin = start_standin();
    ASSERT_NE(standin, nullptr) << "the stand-in did not start on port " << service_port();

    const auto opt = home / "opt";
    std::filesystem::create_directories(opt);
    const auto client_file = opt / "varkolin";
    const auto lan_file = opt / "varkolin-lan";
    std::filesystem::copy_file(VARKOLIN_BINARY, client_file);
    std::filesystem::copy_file(VARKOLIN_LAN_BINARY, lan_file);
    const std::string client_bytes = slurp(client_file), lan_bytes = slurp(lan_file);
    const auto report = home / "restarted-version";
    const std::vector<std::string> env{"VARKOLIN_FIXTURE_REPORT=" + report.string()};

    {
        const json offered = standin->post("/__test/update", json::object());
        ASSERT_TRUE(offered["data"]["name"].is_string()) << offered.dump();
        const std::string download = "/download/" + offered["data"]["name"].get<std::string>();
        standin->call(boost::beast::http::verb::delete_, "/__test/requests");
        Child client({client_file.string()}, env);
        ASSERT_TRUE(client.started());
        const bool fetched = wait_for(
            [&] {
                return standin->call(boost::beast::http::verb::get, "/__test/requests").second.dump().find(download) !=
                       std::string::npos;
            },
            std::chrono::seconds(60));
        ASSERT_TRUE(fetched) << "the installed copy never downloaded the offered package";
        std::this_thread::sleep_for(std::chrono::seconds(3));
        EXPECT_EQ(waitpid(client.pid(), nullptr, WNOHANG), 0) << "the client ended by itself";
        EXPECT_EQ(slurp(client_file), client_bytes) << "the client's program file changed";
        EXPECT_EQ(slurp(lan_file), lan_bytes) << "the LAN service's program file changed";
        EXPECT_EQ(entries(opt), 2u);
        EXPECT_FALSE(std::filesystem::exists(report));
        EXPECT_TRUE(activate_quit(std::chrono::seconds(5)));
        EXPECT_EQ(client.wait(std::chrono::seconds(10)), 0);
    }
    {
        const auto package = make_package(home, FIXTURE_046, FIXTURE_047);
        const json offered = standin->post("/__test/update", {{"version", "0.4.6"}, {"packageFile", package.string()}});
        ASSERT_EQ(offered["data"]["version"], "0.4.6") << offered.dump();
        Child client({client_file.string()}, env);
        ASSERT_TRUE(client.started());
        // The restarted program is the same process: the new client ends once it has reported.
        EXPECT_EQ(client.wait(std::chrono::seconds(90)), 0) << "the client never restarted into the update";
        EXPECT_EQ(slurp(report), "0.4.6\n");
        EXPECT_EQ(slurp(client_file), slurp(FIXTURE_046));
        EXPECT_EQ(slurp(lan_file), slurp(FIXTURE_047));
        EXPECT_EQ(entries(opt), 2u);
    }
    standin.reset();
    keyring.reset();
    std::filesystem::remove_all(home);
}
