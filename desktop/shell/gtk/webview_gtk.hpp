// The parts of the GTK windows apart from the windows themselves (windows_gtk.cpp): the interface's origin
// and URI scheme, the command bridge's channel and its reply slots, the frame's resize edges, the link policy, the
// confirm dialog and, in test builds, the webview's trust in the stand-in service. Only shell/gtk/ includes this.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "answer.hpp"
#include "capability.hpp"
#include "config.hpp"

namespace varkolin::desktop {

// ---------------------------------------------------------------- the interface's scheme (scheme_gtk.cpp)

// Whether `uri_text` is a page or file of the interface's own origin.
bool same_origin(const char* uri_text);
// The URL of the interface's page `page`.
std::string page_url(std::string_view page);
// Answers one request of the interface's URI scheme from `context`'s embedded files, with its security headers.
void serve_interface_file(WebKitURISchemeRequest* request, const AppContext& context);

// ---------------------------------------------------------------- the bridge's channel (bridge_channel_gtk.cpp)

// The answer to one call that arrived with `reply`, in the call's own script context; any thread may answer.
Respond reply_slot(WebKitScriptMessageReply* reply, JSCContext* context);
// The text of a call that `view`'s page sent, or nothing once `respond` has answered the call with its error (a
// page of another origin, a call that is not text).
std::optional<std::string> page_call_text(WebKitWebView* view, JSCValue* value, const Respond& respond);

// ---------------------------------------------------------------- the frame (window_edges_gtk.cpp)

// Width of the frameless window's edge that resizes it.
constexpr int kResizeBorder = 5;

GdkRGBA to_rgba(Rgba c);
void apply_background(GtkWidget* widget, Rgba c);
// Which resize edge a point of the frame is on, if any, and the cursor that shows it.
std::optional<GdkWindowEdge> edge_at(GtkWidget* frame, double x, double y);
const char* cursor_name(GdkWindowEdge edge);
bool window_state(GtkWindow* window, GdkWindowState flag);

// ---------------------------------------------------------------- links (link_policy_gtk.cpp)

// Where the window `label`'s page may go: its own origin only; a link the player follows opens in the system
// browser when `capabilities` let the window open it. The `decide-policy` signal's answer.
gboolean decide_navigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                           const Capabilities& capabilities, const std::string& label);

// ---------------------------------------------------------------- confirm() (confirm_dialog_gtk.cpp)

// Shows a page's confirm() as a modal dialog of `parent`; false for the other script dialogs, which WebKit
// keeps. The `script-dialog` signal's answer.
gboolean show_confirm_dialog(GtkWindow* parent, WebKitScriptDialog* dialog);

// ---------------------------------------------------------------- test builds (test_service_trust_gtk.cpp)

// In builds against the stand-in: makes `context` trust the stand-in's certificate once verified against the test
// authority, now and whenever it changes, on a thread that ends once `closing` is true. Other builds: no thread.
std::thread start_test_service_trust(WebKitWebContext* context, const std::atomic<bool>& closing);

}  // namespace varkolin::desktop
