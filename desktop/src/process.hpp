// Running the helper programs the client needs (systemctl, pkexec, the LAN service and update checks): by absolute
// path with an argument vector, never through a shell, with a fixed environment and bounded output.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace varkolin::desktop {

// Output of a program the client runs, kept up to this much.
inline constexpr std::size_t max_program_output = 64 * 1024;

struct RunResult {
    int spawn_error = 0;  // errno of a start that failed
    int exit_code = -1;   // -1: killed, timed out, cancelled or not reaped
    bool cancelled = false;
    std::string output;   // standard output (and standard error when kept), at most max_program_output bytes
};

enum class Stderr { discard, keep };

// Runs `argv[0]` (an absolute path) with `argv`, standard input from /dev/null and standard error discarded or
// kept with the output; waits at most `limit` (zero: no limit), then kills it. When `cancel` turns true while it
// runs, the program is asked to end (SIGTERM) and the result says cancelled.
RunResult run_program(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                      Stderr err = Stderr::discard, const std::atomic<bool>* cancel = nullptr);

// The output's text with ASCII white space removed at both ends.
std::string trim_ascii_space(std::string s);

}  // namespace varkolin::desktop
