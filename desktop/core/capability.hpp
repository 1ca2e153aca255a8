// Which of the shell's own commands and of the program's own commands each window's page may call, and which URLs
// the opener may open for it. Windows are matched by label.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace varkolin::desktop {

class Capabilities {
public:
    // The program's grants: `main` gets the shell's default set and the window, deep-link, opener, updater and
    // restart commands, and every program command; `popup` only the event commands and the popup commands its
    // page calls.
    static Capabilities standard();

    // `command` is the bridge name: "plugin:" group "|" name for the shell's commands, e.g.
    // "plugin:window|start_dragging", or a program command's name, e.g. "popup_current".
    bool allows(std::string_view window, std::string_view command) const;
    // Whether `command` names one of the program's own commands (granted per window like the shell's).
    static bool is_program_command(std::string_view command);
    // Whether `plugin:opener|open_url` from `window` may open `url`: the command is granted, the URL's scheme is
    // one of the window's and the URL is one that scheme's program may be handed (url_openable).
    bool allows_url(std::string_view window, std::string_view url) const;

private:
    std::map<std::string, std::set<std::string>, std::less<>> commands_;
    std::map<std::string, std::vector<std::string>, std::less<>> url_schemes_;
};

// The longest URL handed to another program.
inline constexpr std::size_t max_open_url = 2048;

// Whether `url` is a well-formed URL of `scheme` that may be handed to the system's program for it: at most
// max_open_url bytes, no blank or control character, parsed whole (GUri); "http", "https" and "ts3server" name a
// host; "mailto" names an address and no header but subject and body; "tel" a number and nothing more.
bool url_openable(std::string_view scheme, std::string_view url);

}  // namespace varkolin::desktop
