// Running another program: by its absolute path with an argument vector (no shell, no PATH search), standard
// input from /dev/null (NUL on Windows), a fixed environment of our own, its output read up to a bound. On Windows
// the program and every program it starts run in a job object that the time limit and a cancel end whole.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "varkolin/result.hpp"

namespace varkolin {

// Bytes kept of each output stream unless the settings say otherwise; the rest is read and dropped.
inline constexpr std::size_t kProcessOutputLimit = 1024 * 1024;

// A program run this way gets a whole environment of our own, nothing of the caller's: a privileged caller's
// children must not take their search path, locale or anything else from whoever started it (process_linux.cpp:
// kProcessEnvironment; process_windows.cpp: the variables Windows' own programs need, built from the system's
// folders).

// How often a run that can be cancelled looks at its flag while the program is quiet.
inline constexpr std::chrono::milliseconds kProcessCancelPoll{100};
// How long a cancelled program has to end after SIGTERM before it is killed.
inline constexpr std::chrono::milliseconds kProcessCancelGrace{2000};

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
    // When this turns true while the program runs (an elevation prompt still open when the client closes), the
    // program is asked to end (SIGTERM, SIGKILL after kProcessCancelGrace) and the outcome says cancelled. Windows
    // has no request to end for a program without a window: there its job is ended at once.
    const std::atomic<bool>* cancel = nullptr;
};

struct ProcessOutcome {
    int start_error = 0;     // the system's error number (Windows: GetLastError's code) when it could not start, else 0
    int exit_code = -1;      // -1: it did not exit by itself (a signal, the time limit) or never started
    bool timed_out = false;  // killed at the time limit
    bool cancelled = false;  // ended because ProcessSettings::cancel turned true
    std::string out;         // standard output (and standard error, when merged), raw bytes
    std::string err;         // standard error, when kept apart
    bool succeeded() const { return start_error == 0 && exit_code == 0; }
};

// Runs argv[0], an absolute path, with `argv` and waits for it to end.
ProcessOutcome run_process(const std::vector<std::string>& argv, const ProcessSettings& settings = {});

// A program's output as text: made valid UTF-8 (U+FFFD for what is not), ASCII white space trimmed at both ends.
std::string output_text(std::string_view raw);

// How long run_command lets a program run unless told otherwise.
inline constexpr std::chrono::milliseconds kCommandTimeLimit{60000};

// run_process of `program` with `args`, both streams kept, for a caller that wants text: standard output followed
// by standard error, each made valid UTF-8. A non-zero exit gives the error "<program> <args…>: <that text,
// trimmed>"; a program that cannot start gives "starting <program>: <the system's description>"; one still
// running at `time_limit` is killed and gives "<program> <args…>: no end within <n> ms".
Result<std::string> run_command(const std::string& program, const std::vector<std::string>& args,
                                std::chrono::milliseconds time_limit = kCommandTimeLimit);

}  // namespace varkolin
