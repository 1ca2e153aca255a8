// The log on both systems: its lines' times, standard error before a file, the file, its truncation.
#include "log_test.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace fs = std::filesystem;
using namespace varkolin::lan;
using namespace log_test;

TEST(LogTime, FormatsUtcTimeOfDay) {
    using namespace std::chrono;
    const auto at = [](long long s) { return system_clock::time_point(seconds(s)); };
    EXPECT_EQ(log_time(at(0)), "00:00:00Z");
    EXPECT_EQ(log_time(at(86399)), "23:59:59Z");
    EXPECT_EQ(log_time(at(86400 * 20000 + 3600 * 7 + 60 * 5 + 9)), "07:05:09Z");
    EXPECT_EQ(log_time(at(-5000)), "00:00:00Z");  // before the epoch counts as the epoch
}

// One test walks the process-wide log through its states: standard error, a file, truncation.
TEST(LogFile, StandardErrorThenFileThenTruncation) {
    expect_line_on_standard_error("before the file");

    TempDir dir;
    const fs::path log = dir.path / "sub" / "lan.log";
    open_log_at(log.string());  // creates the missing folder
    log_line("first");
    log_line("second");
    EXPECT_TRUE(std::regex_match(slurp(log), std::regex(R"(\d\d:\d\d:\d\dZ first\n\d\d:\d\d:\d\dZ second\n)")));

    // Exactly 1 MiB is left alone; one byte more is emptied before the next line.
    fs::resize_file(log, kLogLimit);
    log_line("at limit");
    EXPECT_GT(fs::file_size(log), kLogLimit);
    fs::resize_file(log, kLogLimit + 1);
    log_line("after truncation");
    EXPECT_TRUE(std::regex_match(slurp(log), std::regex(R"(\d\d:\d\d:\d\dZ after truncation\n)")));
}
