#include "log.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;
using namespace varkolin::lan;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct TempDir {
    fs::path path =
        fs::temp_directory_path() / ("vk-log-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

}  // namespace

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
    testing::internal::CaptureStderr();
    log_line("before the file");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::regex_match(err, std::regex(R"(\d\d:\d\d:\d\dZ before the file\n)"))) << err;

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

TEST(LogFile, RefusesToFollowALink) {
    TempDir dir;
    const fs::path target = dir.path / "target";
    std::ofstream(target) << "";
    fs::create_symlink(target, dir.path / "lan.log");
    open_log_at((dir.path / "lan.log").string());  // fails quietly; lines keep their previous destination
    log_line("not through the link");
    EXPECT_EQ(fs::file_size(target), 0u);
}
