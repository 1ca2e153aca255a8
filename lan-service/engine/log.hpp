// The LAN service's log: one line per event, to its file or to standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace varkolin::lan {

// The service log's file: /var/log/varkolin/lan.log on Linux (log_linux.cpp); on Windows (log_windows.cpp) the
// folder that the environment variable ProgramData names ("C:\ProgramData" when it is not set), its subfolder
// Varkolin, the file lan.log, read at each call.
std::string log_path();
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

// The whole line for `message` at the given time: "HH:MM:SSZ message\n".
std::string log_text(std::chrono::system_clock::time_point now, std::string_view message);

}  // namespace varkolin::lan
