/*
 * Runs a program through run_process with a time limit and turns its output into trimmed,
 * well-formed UTF-8 text, or into an Error naming the command and why it failed.
 */
#include "varkolin/process.hpp"

#include "varkolin/os_error.hpp"
#include "varkolin/utf8.hpp"

namespace varkolin {
namespace {

// Trims only ASCII white space; empty or all-blank input gives an empty view.
std::string_view trim_ascii_space(std::string_view s) {
    const auto* ws = " \t\r\n\v\f";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

}  // namespace

// The trimmed view points into the temporary sanitized string, so it is copied into a string
// before that temporary ends.
std::string output_text(std::string_view raw) { return std::string(trim_ascii_space(sanitize_utf8(raw))); }

Result<std::string> run_command(const std::string& program, const std::vector<std::string>& args,
                                std::chrono::milliseconds time_limit) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessSettings settings;
    settings.time_limit = time_limit;
    ProcessOutcome outcome = run_process(argv, settings);
    if (outcome.start_error != 0) return Error(os_error_message(outcome.start_error)).context("starting " + program);
    // Standard output comes before standard error, each sanitized on its own.
    std::string text = sanitize_utf8(outcome.out) + sanitize_utf8(outcome.err);
    if (outcome.exit_code == 0) return text;

    std::string joined;
    // Arguments are joined by single spaces for the message: {"start", "x"} gives "start x".
    for (const auto& a : args) joined += (joined.empty() ? "" : " ") + a;
    if (outcome.timed_out)
        return Error(program + " " + joined + ": no end within " + std::to_string(time_limit.count()) + " ms");
    return Error(program + " " + joined + ": " + std::string(trim_ascii_space(text)));
}

}  // namespace varkolin
