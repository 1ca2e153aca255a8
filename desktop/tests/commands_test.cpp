// The command table: which window may call which command, and the table against the commands the interface
// declares for its typed bridge (ui/src/shared/platform/commands.ts): the same names, each with the same arguments.
#include "commands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#ifndef UI_COMMANDS_TS
#error "UI_COMMANDS_TS comes from the build"
#endif

using namespace varkolin::desktop;

namespace {

TEST(CommandTable, WindowsMayCallOnlyTheirGrantedCommands) {
    const auto caps = Capabilities::standard();
    struct Case {
        const char* window;
        const char* command;
        bool allowed;
    };
    const Case cases[] = {
        {"main", "plugin:window|start_dragging", true},
        {"main", "plugin:window|minimize", true},
        {"main", "plugin:window|toggle_maximize", true},
        {"main", "plugin:window|close", true},
        {"main", "plugin:window|is_maximized", true},
        {"main", "plugin:opener|open_url", true},
        {"main", "plugin:updater|download_and_install", true},
        {"main", "plugin:deep-link|get_current", true},
        {"main", "plugin:process|restart", true},
        {"main", "plugin:tray|host_present", true},
        {"main", "plugin:process|exit", false},
        {"main", "plugin:window|set_size", false},
        {"main", "plugin:window|start_dragging ", false},
        {"main", "plugin:Window|minimize", false},
        {"popup", "plugin:event|listen", true},
        {"popup", "plugin:event|unlisten", true},
        // The popup page only listens: it may not send events to the main page (a forged link or summary).
        {"popup", "plugin:event|emit", false},
        {"popup", "plugin:event|emit_to", false},
        {"main", "plugin:event|emit", true},
        {"main", "plugin:event|emit_to", true},
        {"popup", "plugin:window|minimize", false},
        {"popup", "plugin:window|start_dragging", false},
        {"popup", "plugin:opener|open_url", false},
        {"popup", "plugin:process|restart", false},
        {"popup", "plugin:tray|host_present", false},
        {"popup", "plugin:deep-link|get_current", false},
        {"other", "plugin:event|listen", false},
        {"", "plugin:event|listen", false},
        // The program's own commands: every one for the main window, the popup page's three for the popup.
        {"main", "session_token_get", true},
        {"main", "lan_request", true},
        {"main", "autostart_set", true},
        {"main", "popup_open", true},
        {"popup", "popup_current", true},
        {"popup", "popup_dismiss", true},
        {"popup", "popup_open", true},
        {"popup", "session_token_get", false},
        {"popup", "session_token_set", false},
        {"popup", "lan_request", false},
        {"popup", "lan_install", false},
        {"popup", "autostart_set", false},
        {"popup", "live_snapshot", false},
        {"main", "session_token_remembered", true},
        {"popup", "session_token_remembered", false},
        {"main", "plugin:window|internal_toggle_maximize", true},
        {"popup", "plugin:window|internal_toggle_maximize", false},
        {"main", "plugin:event|listen", true},
        {"main", "plugin:updater|check", true},
        {"popup", "plugin:updater|check", false},
        {"main", "plugin:updater|download", true},
        {"main", "no_such_command", false},
        {"other", "popup_current", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(window_may_call(caps, c.window, c.command), c.allowed) << c.window << " " << c.command;
}

TEST(CommandTable, ProgramCommandsAreTheDispatchersSeventeen) {
    const char* known[] = {"session_token_get", "session_token_set", "session_token_clear", "session_token_remembered",
                           "autostart_get",     "autostart_set",     "live_snapshot",       "live_set_sound",
                           "live_set_volume",   "sound_preview",     "popup_current",       "popup_dismiss",
                           "popup_open",        "lan_setup",         "lan_install",         "lan_request",
                           "lan_probe"};
    std::set<std::string> program;
    for (const Command& c : command_table())
        if (!c.shell_command) program.insert(std::string(c.name));
    EXPECT_EQ(program, std::set<std::string>(std::begin(known), std::end(known)));
    for (const char* name : {"Lan_setup", "lan_setup ", "", "plugin:event|listen"})
        EXPECT_EQ(find_command(name), nullptr) << name;
}

// A command as commands.ts declares it: its arguments by name, each with its type and whether it may be left out.
struct DeclaredArg {
    ArgType type;
    bool optional;
    bool operator==(const DeclaredArg&) const = default;
};
using Declared = std::map<std::string, std::map<std::string, DeclaredArg>>;

ArgType arg_type(const std::string& ts) {
    if (ts == "string") return ArgType::Text;
    if (ts == "boolean") return ArgType::Boolean;
    if (ts == "number") return ArgType::Number;
    return ArgType::Json;
}

// The entries of the interfaces ProgramCommands and ShellCommands: `name: { args: NoArgs | { key?: type; … };
// result: … };`, one a line.
Declared read_declared(const std::string& text) {
    Declared out;
    const std::regex block(R"(export interface (ProgramCommands|ShellCommands) \{([\s\S]*?)\n\})");
    const std::regex entry(R"re(^\s*"?([A-Za-z_:|\-]+)"?: \{ args: (NoArgs|\{ ([^}]*) \}); result:)re");
    const std::regex arg(R"(\s*(\w+)(\??): ([^;]+))");
    for (std::sregex_iterator b(text.begin(), text.end(), block), end; b != end; ++b) {
        std::istringstream lines((*b)[2].str());
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (!std::regex_search(line, m, entry)) continue;
            auto& args = out[m[1].str()];
            if (m[2].str() == "NoArgs") continue;
            std::istringstream fields(m[3].str());
            for (std::string field; std::getline(fields, field, ';');) {
                std::smatch a;
                if (std::regex_match(field, a, arg)) args[a[1].str()] = {arg_type(a[3].str()), a[2].str() == "?"};
            }
        }
    }
    return out;
}

TEST(CommandTable, MatchesTheCommandsTheInterfaceDeclares) {
    std::ifstream in(UI_COMMANDS_TS);
    ASSERT_TRUE(in) << "cannot read " << UI_COMMANDS_TS;
    std::stringstream text;
    text << in.rdbuf();
    const Declared declared = read_declared(text.str());
    // The reader found the interface's commands (a change of the file's form must fail here, not pass empty).
    ASSERT_GE(declared.size(), 30u);
    ASSERT_TRUE(declared.contains("lan_probe"));
    ASSERT_TRUE(declared.contains("plugin:updater|check"));

    Declared table;
    for (const Command& c : command_table()) {
        auto& args = table[std::string(c.name)];
        for (const ArgSpec& a : c.args) args[std::string(a.name)] = {a.type, a.optional};
    }
    for (const auto& [name, args] : declared) {
        auto it = table.find(name);
        if (it == table.end()) {
            ADD_FAILURE() << name << " is declared by the interface but not in the command table";
            continue;
        }
        EXPECT_EQ(it->second, args) << name << ": the arguments differ";
    }
    // The table's commands the typed bridge does not offer: the webview's own title bar calls it.
    std::set<std::string> undeclared;
    for (const auto& [name, args] : table)
        if (!declared.contains(name)) undeclared.insert(name);
    EXPECT_EQ(undeclared, std::set<std::string>{"plugin:window|internal_toggle_maximize"});
}

// The table reads and checks a call's arguments before the handler runs; the shell's commands take them from there
// as the program's do (dispatcher_test.cpp checks those).
TEST(CommandTable, ChecksTheArgumentsOfAShellCommandBeforeItsHandler) {
    using json = nlohmann::ordered_json;
    struct Case {
        const char* command;
        json args;
        const char* refusal;  // null: accepted
    };
    const std::string range = "expected milliseconds up to 600000";
    const Case cases[] = {
        {"plugin:event|emit_to", {{"event", "e"}, {"target", "main"}}, nullptr},
        {"plugin:event|emit_to", {{"event", "e"}, {"target", "main"}, {"payload", {1, 2}}}, nullptr},
        {"plugin:event|emit_to",
         {{"target", "main"}},
         "invalid args `event` for command `plugin:event|emit_to`: "
         "missing required key"},
        {"plugin:event|emit_to",
         {{"event", "e"}, {"target", 3}},
         "invalid args `target` for command `plugin:event|emit_to`: expected a string"},
        {"plugin:event|emit", json::array({"e"}),
         "invalid args `event` for command `plugin:event|emit`: missing required key"},
        {"plugin:updater|check", json::object(), nullptr},
        {"plugin:updater|check", {{"timeout", nullptr}}, nullptr},
        {"plugin:updater|check", {{"timeout", 2500.5}}, nullptr},
        {"plugin:updater|check", {{"timeout", 600000}}, nullptr},
        {"plugin:updater|check", {{"timeout", 0}}, "x"},
        {"plugin:updater|check", {{"timeout", 600001}}, "x"},
        {"plugin:updater|check", {{"timeout", "5"}}, "x"},
        {"plugin:opener|open_url",
         {{"url", true}},
         "invalid args `url` for command `plugin:opener|open_url`: expected a string"},
    };
    for (const Case& c : cases) {
        const Command* command = find_command(c.command);
        ASSERT_NE(command, nullptr) << c.command;
        auto checked = check_args(command->args, c.command, c.args);
        const std::string shown = std::string(c.command) + " " + c.args.dump();
        if (c.refusal == nullptr) {
            EXPECT_TRUE(checked.ok()) << shown << ": " << checked.error().message();
            continue;
        }
        ASSERT_FALSE(checked.ok()) << shown;
        const std::string expected = std::string(c.refusal) == "x"
                                         ? "invalid args `timeout` for command `plugin:updater|check`: " + range
                                         : std::string(c.refusal);
        EXPECT_EQ(checked.error().message(), expected) << shown;
    }
    // What the handler receives: the checked values, an optional one left out as none.
    auto checked = check_args(find_command("plugin:updater|check")->args, "plugin:updater|check", json::object());
    ASSERT_TRUE(checked.ok());
    EXPECT_FALSE(checked->number("timeout").has_value());
    checked = check_args(find_command("plugin:event|emit")->args, "plugin:event|emit", {{"event", "e"}});
    ASSERT_TRUE(checked.ok());
    EXPECT_EQ(checked->text("event"), "e");
    EXPECT_TRUE(checked->value("payload").is_null());
}

TEST(CommandTable, EachCommandIsNamedOnce) {
    std::set<std::string_view> seen;
    for (const Command& c : command_table()) EXPECT_TRUE(seen.insert(c.name).second) << c.name;
}

}  // namespace
