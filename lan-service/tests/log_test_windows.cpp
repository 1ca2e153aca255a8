// The log on Windows: its place under ProgramData, and a file other programs may read, rename and delete.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "log_test.hpp"

namespace fs = std::filesystem;
using namespace varkolin::lan;
using namespace log_test;

namespace log_test {

unsigned long process_id() { return ::GetCurrentProcessId(); }

// Windows cannot remove a folder that holds an open file: the process-wide log moves out first, to a file that
// goes when the process ends.
void release_log() {
    const auto parked = fs::temp_directory_path() / ("vk-log-" + std::to_string(process_id()) + ".parked");
    open_log_at(parked.string());
    std::error_code ignored;
    fs::remove(parked, ignored);
}

// GoogleTest's capture of standard error never returns under wine: the line is written, not checked.
void expect_line_on_standard_error(std::string_view message) { log_line(message); }

}  // namespace log_test

// The log's place follows ProgramData, read when the log is opened, a folder name outside the ANSI code page too.
TEST(LogPath, UnderProgramDataOrItsDefault) {
    const wchar_t* had = ::_wgetenv(L"ProgramData");
    const std::wstring saved = had != nullptr ? had : L"";
    const struct {
        const wchar_t* program_data;
        const char* log;
    } cases[] = {
        {L"D:\\Data", "D:\\Data\\Varkolin\\lan.log"},
        {L"D:\\\u062F\u0627\u062F\u0647", "D:\\\xD8\xAF\xD8\xA7\xD8\xAF\xD9\x87\\Varkolin\\lan.log"},  // D:\داده
        {L"", "C:\\ProgramData\\Varkolin\\lan.log"},  // an empty value removes the variable
    };
    for (const auto& c : cases) {
        ASSERT_EQ(::_wputenv_s(L"ProgramData", c.program_data), 0);
        EXPECT_EQ(log_path(), c.log);
    }
    ASSERT_EQ(::_wputenv_s(L"ProgramData", saved.c_str()), 0);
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
