/*
 * Holds the one table of commands, built from the program's and the shell's, with lookup by name,
 * the argument check and the window check. check_args walks a command's ArgSpecs in order and
 * stops at the first refusal. The Args it returns keep one value per spec, in that order, and the
 * typed getters find those values by name.
 */
#include "commands.hpp"

#include <algorithm>
#include <stdexcept>

#include "shell.hpp"

namespace varkolin::desktop {

const std::vector<Command>& command_table() {
    static const std::vector<Command> table = [] {
        std::vector<Command> all = program_commands();
        // Program commands come first, and find_command takes the first match, so a shell command
        // sharing a program command's name is never found.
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

namespace {

using json = nlohmann::ordered_json;

// The refusal of a Number outside its range.
std::string range_text(const ArgSpec& spec) {
    if (spec.range == NumberRange::Milliseconds) return "expected milliseconds up to " + std::to_string(spec.max);
    return "expected an integer from 0 to " + std::to_string(spec.max);
}

// Whether `v` is a number `spec` accepts.
bool in_range(const ArgSpec& spec, const json& v) {
    // Milliseconds take fractions but not zero: with max 5000, 0.5 and 5000 pass, while 0 and -1
    // do not.
    if (spec.range == NumberRange::Milliseconds)
        return v.is_number() && v.get<double>() > 0 && v.get<double>() <= static_cast<double>(spec.max);
    // Whole takes integers only: 2.0 parses as a float and is refused, and so is any negative
    // value.
    if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= spec.max;
    return v.is_number_integer() && v.get<std::int64_t>() >= 0 &&
           static_cast<std::uint64_t>(v.get<std::int64_t>()) <= spec.max;
}

// Why `v` is not what `spec` declares, or none when it is.
std::optional<std::string> refusal(const ArgSpec& spec, const json& v) {
    switch (spec.type) {
        case ArgType::Boolean:
            if (!v.is_boolean()) return "expected a boolean";
            break;
        case ArgType::Text:
            if (!v.is_string()) return "expected a string";
            break;
        case ArgType::Number:
            if (!in_range(spec, v)) return range_text(spec);
            break;
        case ArgType::Json: break;
    }
    return std::nullopt;
}

}  // namespace

Result<Args> check_args(const std::vector<ArgSpec>& specs, std::string_view command, const json& args) {
    Args checked;
    for (const ArgSpec& spec : specs) {
        // Args that are not an object make every key absent, so only a command whose arguments are
        // all optional accepts them; keys that no spec names are ignored.
        const auto it = args.is_object() ? args.find(spec.name) : args.end();
        // Null counts as left out only for an optional argument; a required Json argument accepts
        // null as its value.
        const bool absent = it == args.end() || (spec.optional && it->is_null());
        if (absent) {
            if (!spec.optional) return Error(invalid_argument(command, spec.name, "missing required key"));
            // Stored as null so find() still finds it and number() answers none.
            checked.values_.emplace_back(spec.name, json(nullptr));
            continue;
        }
        if (auto problem = refusal(spec, *it)) return Error(invalid_argument(command, spec.name, *problem));
        checked.values_.emplace_back(spec.name, *it);
    }
    return checked;
}

// Searches in spec order; the getters below also throw, from the JSON library, when asked for
// another type than the one stored.
const json& Args::find(std::string_view name) const {
    for (const auto& [n, v] : values_)
        if (n == name) return v;
    throw std::logic_error("the command declares no argument " + std::string(name));
}

bool Args::boolean(std::string_view name) const { return find(name).get<bool>(); }
const std::string& Args::text(std::string_view name) const { return find(name).get_ref<const std::string&>(); }
std::uint64_t Args::whole(std::string_view name) const {
    const json& v = find(name);
    return v.is_number_unsigned() ? v.get<std::uint64_t>() : static_cast<std::uint64_t>(v.get<std::int64_t>());
}
std::optional<double> Args::number(std::string_view name) const {
    const json& v = find(name);
    if (v.is_null()) return std::nullopt;
    return v.get<double>();
}
const json& Args::value(std::string_view name) const { return find(name); }

bool window_may_call(const Capabilities& capabilities, std::string_view window, std::string_view command) {
    const Command* c = find_command(command);
    if (c == nullptr) return capabilities.allows(window, command);
    // A name in the table is decided by its grant alone: any window other than main and popup is
    // refused it, whatever `capabilities` says.
    return window == kMainWindow.label || (c->grant == Grant::MainAndPopup && window == kPopupWindow.label);
}

}  // namespace varkolin::desktop
