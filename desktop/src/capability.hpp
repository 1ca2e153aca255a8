// Which of the shell's own commands each window's page may call, and which URLs the opener may open for it.
// The program's own commands (the dispatcher's) are not subject to these grants. Windows are matched by label.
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
    // restart commands; `popup` only the event commands.
    static Capabilities standard();

    // `command` is the bridge name, "plugin:" group "|" name, e.g. "plugin:window|start_dragging".
    bool allows(std::string_view window, std::string_view command) const;
    // Whether `plugin:opener|open_url` from `window` may open `url`: the command is granted and the URL matches
    // one of the window's URL scopes.
    bool allows_url(std::string_view window, std::string_view url) const;

private:
    std::map<std::string, std::set<std::string>, std::less<>> commands_;
    std::map<std::string, std::vector<std::string>, std::less<>> url_scopes_;
};

// Glob match where '*' stands for any run of characters (also none); every other character matches itself.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace varkolin::desktop
