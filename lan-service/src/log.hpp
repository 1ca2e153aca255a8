// The LAN service's log and its runner of external programs.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "varkolin/result.hpp"

namespace varkolin::lan {

inline constexpr const char* kLogPath = "/var/log/varkolin/lan.log";
inline constexpr std::uintmax_t kLogLimit = 1024 * 1024;

// Opens the service log (creating its folder); on failure lines keep going where they went before.
void open_log();
// The same for another path; the service uses open_log().
void open_log_at(const std::string& path);

// Writes "HH:MM:SSZ message\n" (UTC) to the log file, or to standard error while no file is open. Never fails;
// safe from any thread. A file grown past 1 MiB is emptied before the line is written.
void log_line(std::string_view message);

// "HH:MM:SSZ" of the given time; times before 1970 count as the epoch.
std::string log_time(std::chrono::system_clock::time_point now);

// Runs a program (an absolute path; no shell, no PATH search) with its arguments, no standard input, and both
// output streams captured. Gives stdout followed by stderr; a non-zero exit gives the error
// "<program> <args…>: <output, trimmed>"; a program that cannot start gives "starting <program>: <cause>".
Result<std::string> run_command(const std::string& program, const std::vector<std::string>& args);

}  // namespace varkolin::lan
