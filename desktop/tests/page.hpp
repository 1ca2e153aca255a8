// Page helpers for tests that drive the real client's webviews from its main loop.
#pragma once

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include "shell.hpp"
#include "windows_gtk.hpp"

namespace varkolin::test {

using nlohmann::json;

// The toolkit's window and webview of the running shell's window `label`, or null.
inline GtkWindow* window_of(desktop::Shell& shell, std::string_view label) {
    return shell.windows() == nullptr ? nullptr : desktop::gtk_window_of(*shell.windows(), label);
}
inline WebKitWebView* view_of(desktop::Shell& shell, std::string_view label) {
    return shell.windows() == nullptr ? nullptr : desktop::webview_of(*shell.windows(), label);
}

inline void spin_until(const std::function<bool()>& done, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(2000);
}

inline void spin_for(int ms) {
    spin_until([] { return false; }, ms);
}

// A script run in a page whose answer comes later, from the main loop.
struct PendingCall {
    bool done = false;
    std::string result;  // JSON text: {"value": …}, {"rejected": text} or {"script_error": text}
};

// Starts `body` as an async function in the page; `pending` is filled in once it ends.
inline void start_page_call(WebKitWebView* view, const std::string& body, PendingCall& pending) {
    const std::string wrapped = "try { return JSON.stringify({value: await (async () => {" + body +
                                "})()}); } catch (e) { return JSON.stringify({rejected: String(e)}); }";
    webkit_web_view_call_async_javascript_function(
        view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            auto* s = static_cast<PendingCall*>(data);
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
            if (value != nullptr) {
                gchar* text = jsc_value_to_string(value);
                s->result = text;
                g_free(text);
                g_object_unref(value);
            } else {
                s->result = json{{"script_error", error->message}}.dump();
                g_error_free(error);
            }
            s->done = true;
        },
        &pending);
}

// Runs `body` as an async function in the page and gives its JSON result, or {"rejected": text} when it throws.
inline json page_call(WebKitWebView* view, const std::string& body) {
    PendingCall state;
    start_page_call(view, body, state);
    spin_until([&] { return state.done; }, 10000);
    if (!state.done) return json{{"script_error", "timed out"}};
    return json::parse(state.result);
}

// Starts `program` with `args` from the main loop (a second start of the client, say) and waits for it to end,
// the loop running meanwhile; its exit status, or -1.
inline int run_program_to_end(const std::string& program, const std::vector<std::string>& args) {
    std::vector<const char*> argv{program.c_str()};
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    GSubprocess* child = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_NONE, &error);
    if (child == nullptr) {
        g_error_free(error);
        return -1;
    }
    bool ended = false;
    g_subprocess_wait_async(
        child, nullptr, [](GObject*, GAsyncResult*, gpointer data) { *static_cast<bool*>(data) = true; }, &ended);
    spin_until([&] { return ended; }, 20000);
    const int status = ended ? g_subprocess_get_exit_status(child) : -1;
    if (!ended) g_subprocess_force_exit(child);
    g_object_unref(child);
    return status;
}

// A fresh home of the test's own, so the client's files never touch the user's.
inline std::filesystem::path isolated_home(const std::string& name) {
    const auto home = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    return home;
}

// Runs the real client, calls `drive` once from its main loop, then quits; `driven` says whether it ran.
inline int run_driven(const std::string& program, void (*drive)(desktop::Shell&), bool& driven) {
    struct Job {
        desktop::Shell* shell;
        void (*drive)(desktop::Shell&);
        bool* driven;
    };
    return desktop::run_app({program}, desktop::RunHooks{[&](desktop::Shell& shell) {
                                g_timeout_add_full(
                                    G_PRIORITY_DEFAULT, 0,
                                    [](gpointer data) -> gboolean {
                                        auto* job = static_cast<Job*>(data);
                                        job->drive(*job->shell);
                                        *job->driven = true;
                                        job->shell->quit();
                                        return G_SOURCE_REMOVE;
                                    },
                                    new Job{&shell, drive, &driven},
                                    [](gpointer data) { delete static_cast<Job*>(data); });
                            }});
}

}  // namespace varkolin::test
