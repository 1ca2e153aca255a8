#include "commands.hpp"

#include <algorithm>

#include "shell.hpp"

namespace varkolin::desktop {

const std::vector<Command>& command_table() {
    static const std::vector<Command> table = [] {
        std::vector<Command> all = program_commands();
        for (auto& c : Shell::shell_commands()) all.push_back(std::move(c));
        return all;
    }();
    return table;
}

const Command* find_command(std::string_view name) {
    const auto& table = command_table();
    auto it = std::find_if(table.begin(), table.end(), [&](const Command& c) { return c.name == name; });
    return it == table.end() ? nullptr : &*it;
}

bool window_may_call(const Capabilities& capabilities, std::string_view window, std::string_view command) {
    const Command* c = find_command(command);
    if (c == nullptr) return capabilities.allows(window, command);
    return window == kMainWindow.label || (c->grant == Grant::MainAndPopup && window == kPopupWindow.label);
}

}  // namespace varkolin::desktop
