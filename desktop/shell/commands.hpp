// The command table: every command the page can call through the bridge and the program answers, each named once
// with the windows it is granted to, the arguments the page's typed bridge sends, and its handler. The program's
// own commands are in dispatcher.cpp, the shell's in shell_commands.cpp; the window's permission and the call's
// arguments are checked here.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "answer.hpp"
#include "app_handle.hpp"
#include "capability.hpp"

namespace varkolin::desktop {

class Shell;
class ShellWindow;

// What an argument holds, as the interface declares it.
enum class ArgType { Boolean, Text, Number, Json };
// What a Number argument accepts.
enum class NumberRange {
    Whole,         // an integer from 0 to `max`
    Milliseconds,  // any number above 0 up to `max`
};

// One argument of a command. The table reads and checks a call's arguments before its handler runs: a missing
// required argument, one of another type or a number out of range refuses the call with the first such argument
// named. An optional argument may be left out or null.
struct ArgSpec {
    std::string_view name;
    ArgType type;
    bool optional = false;
    NumberRange range = NumberRange::Whole;
    std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
};

// The table's arguments in a readable form.
constexpr ArgSpec boolean_arg(std::string_view name) { return {name, ArgType::Boolean}; }
constexpr ArgSpec text_arg(std::string_view name) { return {name, ArgType::Text}; }
constexpr ArgSpec json_arg(std::string_view name, bool optional = false) { return {name, ArgType::Json, optional}; }
constexpr ArgSpec whole_arg(std::string_view name, std::uint64_t max) {
    return {name, ArgType::Number, false, NumberRange::Whole, max};
}
constexpr ArgSpec optional_milliseconds_arg(std::string_view name, std::uint64_t max) {
    return {name, ArgType::Number, true, NumberRange::Milliseconds, max};
}

// A call's arguments once the table has checked them against the command's ArgSpecs. Asking for an argument the
// command does not declare, or as another type than declared, is a fault of the handler and throws.
class Args {
public:
    bool boolean(std::string_view name) const;
    const std::string& text(std::string_view name) const;
    std::uint64_t whole(std::string_view name) const;
    // An optional argument's value; none when it was left out or null.
    std::optional<double> number(std::string_view name) const;
    // A Json argument as it came; null when an optional one was left out.
    const nlohmann::ordered_json& value(std::string_view name) const;

private:
    friend Result<Args> check_args(const std::vector<ArgSpec>& specs, std::string_view command,
                                   const nlohmann::ordered_json& args);
    const nlohmann::ordered_json& find(std::string_view name) const;

    std::vector<std::pair<std::string_view, nlohmann::ordered_json>> values_;
};

// Reads and checks `args` against `specs`; the error is the first refused argument's text (invalid_argument()).
Result<Args> check_args(const std::vector<ArgSpec>& specs, std::string_view command,
                        const nlohmann::ordered_json& args);

// Which windows may call a command: the main window may call every one, the popup window those marked so.
enum class Grant { MainWindow, MainAndPopup };

// One call as its handler gets it. `shell` and `from` are set for the shell's own commands only.
struct CommandCall {
    AppHandle& app;
    std::string_view command;
    const Args& args;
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
