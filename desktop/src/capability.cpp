/*
 * Builds the fixed command grants and URL scopes for each window label and answers whether a
 * window may call a command or open a URL. standard() fills two maps keyed by label. allows looks
 * up the exact bridge name in that label's set, and allows_url also needs a matching URL scope,
 * checked with glob_match.
 */
#include "capability.hpp"

#include <initializer_list>

namespace varkolin::desktop {
namespace {

// Each name becomes "plugin:" + group + "|" + name, so group "window" with name "close" gives
// "plugin:window|close". The grants are kept in a set, so granting a name twice has no effect.
void grant(std::set<std::string>& to, std::string_view group, std::initializer_list<std::string_view> names) {
    for (auto n : names) to.insert("plugin:" + std::string(group) + "|" + std::string(n));
}

}  // namespace

// `operator[]` creates the label's empty set on first use; only "main" and "popup" get entries, so
// any other label is refused everything.
Capabilities Capabilities::standard() {
    Capabilities c;
    auto& main = c.commands_["main"];
    // The shell's default core set.
    grant(main, "app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
                        "supports_multiple_windows", "shell_version", "version"});
    grant(main, "event", {"emit", "emit_to", "listen", "unlisten"});
    grant(main, "image", {"from_bytes", "from_path", "new", "rgba", "size"});
    grant(main, "menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
                         "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                         "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                         "set_checked", "set_enabled", "set_icon", "set_text", "text"});
    grant(main, "path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                         "resolve_directory"});
    grant(main, "resources", {"close"});
    grant(main, "tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                         "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                         "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"});
    grant(main, "webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
    grant(main, "window", {"activity_name", "available_monitors", "current_monitor", "cursor_position",
                           "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
                           "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
                           "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
                           "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
                           "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"});
    // The title bar's buttons and drag region.
    grant(main, "window", {"close", "minimize", "toggle_maximize", "start_dragging", "set_focus", "show",
                           "unminimize"});
    grant(main, "deep-link", {"get_current"});
    grant(main, "opener", {"open_url", "reveal_item_in_dir"});
    grant(main, "updater", {"check", "download", "install", "download_and_install"});
    grant(main, "process", {"restart"});
    // The opener's default scope, plus the voice-server links of a lobby.
    c.url_scopes_["main"] = {"mailto:*", "tel:*", "http://*", "https://*", "ts3server://*"};

    // The popup window gets the event commands only.
    grant(c.commands_["popup"], "event", {"emit", "emit_to", "listen", "unlisten"});
    return c;
}

// The transparent `std::less<>` lets the label be found by string_view without building a string;
// the set lookup still needs a std::string. An unknown label or command gives false.
bool Capabilities::allows(std::string_view window, std::string_view command) const {
    auto it = commands_.find(window);
    return it != commands_.end() && it->second.contains(std::string(command));
}

bool Capabilities::allows_url(std::string_view window, std::string_view url) const {
    // The command grant is checked first, so a window with scopes but without the grant still
    // cannot open anything.
    if (!allows(window, "plugin:opener|open_url")) return false;
    auto it = url_scopes_.find(window);
    if (it == url_scopes_.end()) return false;
    for (const auto& pattern : it->second)
        if (glob_match(pattern, url)) return true;
    return false;
}

// Walks both strings once and keeps only the last '*' seen. On a mismatch it returns to just after
// that star and lets the star take one more character. For "a*c" against "abxc": 'a' matches, '*'
// records t=1, 'c' fails against 'b' and then 'x', then matches the final 'c', so the match
// succeeds. With no star to fall back to, the first mismatch is final.
bool glob_match(std::string_view pattern, std::string_view text) {
    // Iterative matcher with one backtrack point: linear in practice, no recursion on hostile input.
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace varkolin::desktop
