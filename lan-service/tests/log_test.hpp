// What the log's tests share: a folder of the test's own, a file's text, and the parts each system does its own way
// (log_test_linux.cpp, log_test_windows.cpp).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "log.hpp"

namespace log_test {

// This process's id.
unsigned long process_id();

// Moves the process-wide log out of the folders a test made, so that they can be removed.
void release_log();

// Writes `message` while no file is open and expects it on standard error as one log line.
void expect_line_on_standard_error(std::string_view message);

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct TempDir {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("vk-log-" + std::to_string(process_id()) + "-" + std::to_string(std::rand()));
    TempDir() { std::filesystem::create_directories(path); }
    ~TempDir() {
        release_log();
        std::filesystem::remove_all(path);
    }
};

}  // namespace log_test
