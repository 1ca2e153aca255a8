// The shell's default grants: the commands of its default set that each window's page may call although the
// program answers them as not found, and which URLs the opener may open for each window. The commands the program
// answers are granted in the command table (shell/commands.hpp). Windows are matched by label.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace varkolin::desktop {

class Capabilities {
public:
    // The program's grants: `main` gets the shell's default set and the opener's schemes; `popup` only listening
    // to events.
    static Capabilities standard();

    // `command` is the bridge name: "plugin:" group "|" name, e.g. "plugin:event|listen".
    bool allows(std::string_view window, std::string_view command) const;
    // Whether `plugin:opener|open_url` from `window` may open `url`: the URL's scheme is one of the window's and
    // the URL is one that scheme's program may be handed (url_openable).
    bool allows_url(std::string_view window, std::string_view url) const;

private:
    std::map<std::string, std::set<std::string>, std::less<>> commands_;
    std::map<std::string, std::vector<std::string>, std::less<>> url_schemes_;
};

// The longest URL handed to another program.
inline constexpr std::size_t kMaxOpenUrl = 2048;

// Whether `url` is a well-formed URL of `scheme` that may be handed to the system's program for it: at most
// kMaxOpenUrl bytes of UTF-8 with no code point that does not show (hidden_code_point: controls, blanks, format
// characters), parsed whole (parse_url); "http", "https" and "ts3server" name a host; "mailto" names an address
// and no header but subject and body (headers end at "&" or ";", escaped or not); "tel" a number and nothing more.
bool url_openable(std::string_view scheme, std::string_view url);

}  // namespace varkolin::desktop
