// The log on Linux: a planted link or FIFO is not followed, its folders are made 0755 whatever the umask.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <regex>

#include "log_test.hpp"

namespace fs = std::filesystem;
using namespace varkolin::lan;
using namespace log_test;

namespace log_test {

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

void release_log() {}

void expect_line_on_standard_error(std::string_view message) {
    testing::internal::CaptureStderr();
    log_line(message);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::regex_match(err, std::regex(R"(\d\d:\d\d:\d\dZ )" + std::string(message) + "\n"))) << err;
}

}  // namespace log_test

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
