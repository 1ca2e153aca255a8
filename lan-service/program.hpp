// What the program does differently on each system (program_linux.cpp, program_windows.cpp); main.cpp is the same
// on both.
#pragma once

#include <string>
#include <vector>

#include "tun.hpp"
#include "varkolin/result.hpp"

namespace varkolin::lan {

// Readies the process before any command runs.
void prepare_process();

// The command line as UTF-8 texts, the program's name first.
std::vector<std::string> program_arguments(int argc, char** argv);

// Keeps the secret values of `peer` and `probe` (the lobby's ticket and key) out of what other local users can read
// of the process; `option_argv` is argv past the command.
void hide_secret_arguments(const std::vector<std::string>& options, char** option_argv);

// The device's settings for `run` and `service`.
TunOptions device_options();

// `install` (or `uninstall`): the layout of this build, its log opened, then the step itself.
Result<void> install_command(bool install);

}  // namespace varkolin::lan
