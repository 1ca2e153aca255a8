// The command table: every command the page can call through the bridge and the program answers, each named once
// with the windows it is granted to, the arguments the page's typed bridge sends, and its handler. The program's
// own commands are in dispatcher.cpp, the shell's in shell_commands.cpp; the window's permission is checked here.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "capability.hpp"
#include "dispatcher.hpp"

namespace varkolin::desktop {

class Shell;
class ShellWindow;

// What an argument holds, as the interface declares it.
enum class ArgType { Boolean, Text, Number, Json };

struct ArgSpec {
    std::string_view name;
    ArgType type;
    bool optional = false;
};

// Which windows may call a command: the main window may call every one, the popup window those marked so.
enum class Grant { MainWindow, MainAndPopup };

// One call as its handler gets it. `shell` and `from` are set for the shell's own commands only.
struct CommandCall {
    AppHandle& app;
    std::string_view command;
    const nlohmann::ordered_json& args;
    const Respond& respond;
    Shell* shell = nullptr;
    ShellWindow* from = nullptr;
};

struct Command {
    std::string_view name;
    Grant grant;
    std::vector<ArgSpec> args;
    // Answers the call exactly once, now or later from another thread.
    std::function<void(const CommandCall&)> handler;
    // A shell command needs the running shell and the calling window; a program command only an AppHandle.
    bool shell_command = false;
};

// The program's commands (dispatcher.cpp).
std::vector<Command> program_commands();

// The whole table, made once.
const std::vector<Command>& command_table();
// The table's entry named exactly `name`, or null.
const Command* find_command(std::string_view name);
// Whether the window `window` may call `command`: the table's grant for a command the program answers, the shell's
// default grants (`capabilities`) for the rest.
bool window_may_call(const Capabilities& capabilities, std::string_view window, std::string_view command);

}  // namespace varkolin::desktop
