#include "capability.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>
#include <optional>
#include <string>

#include <varkolin/utf8.hpp>

#include "url.hpp"

namespace varkolin::desktop {
namespace {

void grant(std::set<std::string>& to, std::string_view group, std::initializer_list<std::string_view> names) {
    for (auto n : names) to.insert("plugin:" + std::string(group) + "|" + std::string(n));
}

}  // namespace

Capabilities Capabilities::standard() {
    Capabilities c;
    auto& main = c.commands_["main"];
    // The shell's default core set.
    grant(main, "app",
          {"bundle_type", "register_listener", "remove_listener", "supports_multiple_windows", "shell_version"});
    grant(main, "event", {"listen", "unlisten"});
    grant(main, "image", {"from_bytes", "from_path", "new", "rgba", "size"});
    grant(main, "menu",
          {"append",
           "create_default",
           "get",
           "insert",
           "is_checked",
           "is_enabled",
           "items",
           "new",
           "popup",
           "prepend",
           "remove",
           "remove_at",
           "set_accelerator",
           "set_as_app_menu",
           "set_as_help_menu_for_nsapp",
           "set_as_window_menu",
           "set_as_windows_menu_for_nsapp",
           "set_checked",
           "set_enabled",
           "set_icon",
           "set_text",
           "text"});
    grant(main, "path",
          {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"});
    grant(main, "resources", {"close"});
    grant(main, "tray",
          {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
           "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"});
    grant(main, "webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
    grant(main, "window",
          {"activity_name",
           "available_monitors",
           "current_monitor",
           "cursor_position",
           "get_all_windows",
           "inner_position",
           "inner_size",
           "is_always_on_top",
           "is_closable",
           "is_decorated",
           "is_enabled",
           "is_fullscreen",
           "is_maximizable",
           "is_minimizable",
           "is_resizable",
           "monitor_from_point",
           "outer_position",
           "outer_size",
           "primary_monitor",
           "scale_factor",
           "scene_identifier",
           "theme",
           "title"});
    grant(main, "opener", {"reveal_item_in_dir"});
    grant(main, "updater", {"download", "install"});
    // The opener's default schemes, plus the voice-server links of a lobby.
    c.url_schemes_["main"] = {"mailto", "tel", "http", "https", "ts3server"};

    // The popup page listens for its notice.
    grant(c.commands_["popup"], "event", {"listen", "unlisten"});
    return c;
}

bool Capabilities::allows(std::string_view window, std::string_view command) const {
    auto it = commands_.find(window);
    return it != commands_.end() && it->second.contains(std::string(command));
}

bool Capabilities::allows_url(std::string_view window, std::string_view url) const {
    auto it = url_schemes_.find(window);
    if (it == url_schemes_.end()) return false;
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view scheme = url.substr(0, colon);
    return std::find(it->second.begin(), it->second.end(), scheme) != it->second.end() && url_openable(scheme, url);
}

namespace {

// A mailto: URL's headers ("?name=value&…"), decoded: only a subject and a body, so that no attachment or further
// recipient rides along. Mail programs differ in what ends a header: ";" does in some, and some decode the query
// before they split it, so a ";" or an escaped "&" starts a header here too.
// A decoded line break or other control character in an address or the subject would start a mail header of its
// own in a program that writes them out as they come; only the body may hold line breaks.
bool control_free(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

bool mail_headers_allowed(const std::optional<std::string>& query) {
    if (!query) return true;
    std::string_view rest(*query);
    while (!rest.empty()) {
        const std::string_view field = rest.substr(0, rest.find_first_of("&;"));
        rest.remove_prefix(std::min(rest.size(), field.size() + 1));
        std::string name(field.substr(0, field.find('=')));
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        if (name != "subject" && name != "body") return false;
        if (name == "subject" && !control_free(field)) return false;
    }
    return true;
}

bool phone_number(std::string_view number) {
    return !number.empty() && std::all_of(number.begin(), number.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == '(' || c == ')';
    });
}

}  // namespace

bool url_openable(std::string_view scheme, std::string_view url) {
    if (url.empty() || url.size() > kMaxOpenUrl || !url.starts_with(scheme) || url.substr(scheme.size(), 1) != ":")
        return false;
    // Nothing that could end the URL early or pass for a second argument of the program it is handed to, and
    // nothing that does not show or turns the text around it (U+202E shows "moc.elpmaxe" for "example.com").
    for (std::size_t i = 0; i < url.size();) {
        char32_t c = 0;
        const std::size_t n = decode_utf8(url, i, c);
        if (n == 0 || hidden_code_point(c)) return false;
        i += n;
    }
    const auto parsed = parse_url(url);
    if (!parsed) return false;
    const std::optional<std::string>& host = parsed->host;
    const std::string_view path = parsed->path;
    if (scheme == "http" || scheme == "https" || scheme == "ts3server")
        return url.substr(scheme.size()).starts_with("://") && host && !host->empty();
    // The addresses hold no "?" once decoded: a program that decodes first would read headers after it.
    if (scheme == "mailto")
        return !host && !path.empty() && path.find('@') != std::string_view::npos &&
               path.find('?') == std::string_view::npos && control_free(path) && mail_headers_allowed(parsed->query);
    if (scheme == "tel") return !host && !parsed->query && !parsed->fragment && phone_number(path);
    return false;
}

}  // namespace varkolin::desktop
