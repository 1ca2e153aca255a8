// Where a window's page may go: nowhere outside the interface; a link the player follows opens in the system
// browser for the schemes the window may open.
#include "webview_gtk.hpp"

namespace varkolin::desktop {

gboolean decide_navigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                           const Capabilities& capabilities, const std::string& label) {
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
        capabilities.allows_url(label, uri))
        g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
    return TRUE;
}

}  // namespace varkolin::desktop
