// The `varkolin` URL scheme: which start arguments carry a deep link, and (deeplink_<platform>.cpp) what makes the
// program the scheme's handler: on Linux a desktop entry, on Windows the scheme's key under the user's classes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <varkolin/result.hpp>

namespace varkolin::desktop {

// The deep link of an argument list (program path first): only when the list is the program path and exactly one
// more argument, and that argument parses as a URL of the `varkolin` scheme.
std::optional<std::string> deep_link_from_args(const std::vector<std::string>& args);

// Whether one argument is exactly "--autostart".
bool has_autostart_flag(const std::vector<std::string>& args);

struct SchemeRegistration {
    std::filesystem::path data_home;    // $XDG_DATA_HOME
    std::filesystem::path config_home;  // $XDG_CONFIG_HOME
    std::filesystem::path exe;          // the running program
    std::filesystem::path icon;         // the application icon file
    // Windows: the key under HKEY_CURRENT_USER that "Software\Classes" is found under, as UTF-8 text; empty for
    // the user's own classes (tests move it to a scratch key).
    std::string registry_root = {};

    std::filesystem::path entry_file() const { return data_home / "applications" / "varkolin.desktop"; }
    std::filesystem::path mimeapps_file() const { return config_home / "mimeapps.list"; }
};

// The desktop entry's text: a hidden application whose Exec line is the quoted path and the URL, and whose
// MIME type is x-scheme-handler/varkolin.
std::string scheme_desktop_entry(const SchemeRegistration& reg);

// Linux: writes the desktop entry (naming the current path) and makes it the scheme's default handler in the
// user's mimeapps.list, keeping the rest of that file. Windows: writes the scheme's key "Software\Classes\varkolin"
// (a URL protocol whose open command starts the program at its current path with the URL as its one argument).
Result<void> register_url_scheme(const SchemeRegistration& reg);

}  // namespace varkolin::desktop
