#include "log.hpp"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;
using namespace varkolin::lan;

namespace {

#ifdef _WIN32
unsigned long process_id() { return ::GetCurrentProcessId(); }
#else
long process_id() { return ::getpid(); }
#endif

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct TempDir {
    fs::path path =
        fs::temp_directory_path() / ("vk-log-" + std::to_string(process_id()) + "-" + std::to_string(std::rand()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() {
#ifdef _WIN32
        // Windows cannot remove a folder that holds an open file: the process-wide log moves out first, to a file
        // that goes when the process ends.
        const auto parked = fs::temp_directory_path() / ("vk-log-" + std::to_string(process_id()) + ".parked");
        open_log_at(parked.string());
        std::error_code ignored;
        fs::remove(parked, ignored);
#endif
        fs::remove_all(path);
    }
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
#ifndef _WIN32  // GoogleTest's capture of standard error never returns under wine
    testing::internal::CaptureStderr();
    log_line("before the file");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::regex_match(err, std::regex(R"(\d\d:\d\d:\d\dZ before the file\n)"))) << err;
#endif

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

#ifdef _WIN32
// The log's place follows ProgramData, read when the log is opened.
TEST(LogPath, UnderProgramDataOrItsDefault) {
    const char* had = std::getenv("ProgramData");
    const std::string saved = had != nullptr ? had : "";
    ASSERT_EQ(::_putenv_s("ProgramData", "D:\\Data"), 0);
    EXPECT_EQ(log_path(), "D:\\Data\\Varkolin\\lan.log");
    ASSERT_EQ(::_putenv_s("ProgramData", ""), 0);  // removes it
    EXPECT_EQ(log_path(), "C:\\ProgramData\\Varkolin\\lan.log");
    ASSERT_EQ(::_putenv_s("ProgramData", saved.c_str()), 0);
}

// Other programs may read, rename or delete the log while the service writes it.
TEST(LogFile, SharedForReadingRenamingAndDeleting) {
    TempDir dir;
    const fs::path log = dir.path / "lan.log";
    open_log_at(log.string());
    log_line("shared");
    EXPECT_TRUE(std::regex_match(slurp(log), std::regex(R"(\d\d:\d\d:\d\dZ shared\n)")));
    std::error_code ec;
    fs::rename(log, dir.path / "old.log", ec);
    EXPECT_FALSE(ec) << ec.message();
    log_line("after the rename");  // into the renamed file, which the service still holds
    EXPECT_NE(slurp(dir.path / "old.log").find("after the rename"), std::string::npos);
    EXPECT_TRUE(fs::remove(dir.path / "old.log", ec)) << ec.message();  // gone once the log moves on
}
#else
TEST(LogFile, RefusesToFollowALink) {
    TempDir dir;
    const fs::path target = dir.path / "target";
    std::ofstream(target) << "";
    fs::create_symlink(target, dir.path / "lan.log");
    open_log_at((dir.path / "lan.log").string());  // fails quietly; lines keep their previous destination
    log_line("not through the link");
    EXPECT_EQ(fs::file_size(target), 0u);
}

// A FIFO planted as the log, with or without a reader on it, neither holds the opener up nor receives lines.
TEST(LogFile, LeavesAPlantedFifoAlone) {
    TempDir dir;
    const fs::path fifo = dir.path / "lan.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    for (const bool with_reader : {false, true}) {
        const int reader = with_reader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        auto opened = std::async(std::launch::async, [&] { open_log_at(fifo.string()); });
        if (opened.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
            // Unblock the opener so the test can end, then fail.
            const int unblock = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            opened.wait();
            ::close(unblock);
            FAIL() << "opening a FIFO as the log blocked (reader: " << with_reader << ")";
        }
        log_line("not into the fifo");  // goes where lines went before
        if (reader >= 0) {
            char buf[64];
            EXPECT_LE(::read(reader, buf, sizeof buf), 0) << "a line reached the FIFO";
            ::close(reader);
        }
    }
}

TEST(LogFile, MakesItsFoldersPrivateToWriteWhateverTheUmask) {
    TempDir dir;
    const mode_t old = ::umask(0);
    open_log_at((dir.path / "a" / "b" / "lan.log").string());
    ::umask(old);
    for (const fs::path& folder : {dir.path / "a", dir.path / "a" / "b"}) {
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u) << folder;
    }
}
#endif
