// The one command-line text Windows passes a program, made from an argument vector so that the program's C run
// time (and CommandLineToArgvW) splits it back into exactly those arguments.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace varkolin {

// argv[0] (the program's path) in plain quotes, each further argument quoted where it must be: an empty one, or
// one holding a blank, a tab, a line break or a quote, goes in quotes with each quote escaped and the backslashes
// before a quote (or before the closing quote) doubled; other backslashes stay as they are. Nothing when argv is
// empty or argv[0] holds a quote, which no Windows path can.
std::optional<std::string> windows_command_line(const std::vector<std::string>& argv);

}  // namespace varkolin
