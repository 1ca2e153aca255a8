// Running another program: by its absolute path with an argument vector (no shell, no PATH search), standard
// input from /dev/null, a fixed environment of our own, its output read up to a bound.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "varkolin/result.hpp"

namespace varkolin {

// Bytes kept of each output stream unless the settings say otherwise; the rest is read and dropped.
inline constexpr std::size_t kProcessOutputLimit = 1024 * 1024;

// The whole environment a program run this way gets, nothing of the caller's: a privileged caller's children
// must not take their search path, locale or anything else from whoever started it.
inline constexpr const char* kProcessEnvironment[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C.UTF-8"};

// What becomes of the program's standard error.
enum class ErrorStream {
    Separate,   // kept in ProcessOutcome::err
    Merged,     // goes to the same pipe as standard output, in ProcessOutcome::out
    Discarded,  // /dev/null
};

struct ProcessSettings {
    // Zero: no limit. Past it the program is killed and the outcome says timed_out.
    std::chrono::milliseconds time_limit{0};
    ErrorStream error_stream = ErrorStream::Separate;
    std::size_t output_limit = kProcessOutputLimit;  // per stream
};

struct ProcessOutcome {
    int start_error = 0;     // the system's error number when the program could not be started, else 0
    int exit_code = -1;      // -1: it did not exit by itself (a signal, the time limit) or never started
    bool timed_out = false;  // killed at the time limit
    std::string out;         // standard output (and standard error, when merged), raw bytes
    std::string err;         // standard error, when kept apart
    bool succeeded() const { return start_error == 0 && exit_code == 0; }
};

// Runs argv[0], an absolute path, with `argv` and waits for it to end.
ProcessOutcome run_process(const std::vector<std::string>& argv, const ProcessSettings& settings = {});

// How long run_command lets a program run unless told otherwise.
inline constexpr std::chrono::milliseconds kCommandTimeLimit{60000};

// run_process of `program` with `args`, both streams kept, for a caller that wants text: standard output followed
// by standard error, each made valid UTF-8. A non-zero exit gives the error "<program> <args…>: <that text,
// trimmed>"; a program that cannot start gives "starting <program>: <the system's description>"; one still
// running at `time_limit` is killed and gives "<program> <args…>: no end within <n> ms".
Result<std::string> run_command(const std::string& program, const std::vector<std::string>& args,
                                std::chrono::milliseconds time_limit = kCommandTimeLimit);

}  // namespace varkolin
