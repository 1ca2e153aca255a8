// The Windows platform seams: OS error texts, the executable's path, running a program (its command line, its
// environment, its outputs, the job that ends it with what it started), replacing a file. The programs run are
// process_child.exe, built beside this test.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "varkolin/command_line.hpp"
#include "varkolin/executable_path.hpp"
#include "varkolin/file_replace.hpp"
#include "varkolin/os_error.hpp"
#include "varkolin/process.hpp"

using namespace varkolin;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// How long a test waits for something that happens at once on an idle machine.
constexpr auto kCeiling = 60s;

std::string child() {
    auto exe = executable_path();
    return exe ? (exe->parent_path() / "process_child.exe").string() : std::string();
}

struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() /
               ("vk-common-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(::GetTickCount64()));
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::size_t entries(const fs::path& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++n;
    return n;
}

// True when the process is gone, or goes within the ceiling.
bool process_ends(DWORD pid) {
    HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (h == nullptr) return true;
    const bool ended = ::WaitForSingleObject(h, static_cast<DWORD>(kCeiling / 1ms)) == WAIT_OBJECT_0;
    ::CloseHandle(h);
    return ended;
}

}  // namespace

TEST(OsError, SystemTextWithTheNumber) {
    const std::string message = os_error_message(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(message.empty());
    EXPECT_NE(message.back(), '\n');
    EXPECT_NE(message.back(), '\r');
    EXPECT_EQ(os_error_text(ERROR_FILE_NOT_FOUND), message + " (os error 2)");
    EXPECT_EQ(os_error(ERROR_ACCESS_DENIED).full(), os_error_message(ERROR_ACCESS_DENIED) + " (os error 5)");
    EXPECT_NE(os_error_message(ERROR_FILE_NOT_FOUND), os_error_message(ERROR_ACCESS_DENIED));
    // A code the system has no text for still gets one.
    EXPECT_EQ(os_error_message(0x7ABCDEF), "Unknown error 128699887");
}

TEST(ExecutablePath, NamesThisTestProgram) {
    auto exe = executable_path();
    ASSERT_TRUE(exe) << exe.error().full();
    EXPECT_TRUE(exe->is_absolute());
    EXPECT_EQ(exe->filename(), "common_test.exe");
    EXPECT_TRUE(fs::exists(*exe));
}

// Each argument vector reaches the program as it was: the command line made from it splits back into it.
TEST(RunProcess, ArgumentsArriveAsGiven) {
    const std::vector<std::vector<std::string>> cases = {
        {"plain", "two words", ""},
        {"", "", ""},
        {"say \"hi\"", "\"", "\"\""},
        {"a\\b", "a\\\\b", "trailing\\", "trailing two\\\\", "\\\"", "\\\\\"x", "\\"},
        {"tab\there", "end with space ", " ", "a\\ b"},
        {"semi;colon", "&|<>^%", "caf\xC3\xA9", "\xD9\x88\xD8\xB1\xDA\xA9\xD9\x88\xD9\x84\xDB\x8C\xD9\x86"},
    };
    for (const auto& args : cases) {
        std::vector<std::string> argv{child(), "argv"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string expected;
        for (const auto& a : args) expected += a + '\0';
        SCOPED_TRACE(*windows_command_line(argv));
        const auto outcome = run_process(argv);
        ASSERT_TRUE(outcome.succeeded()) << outcome.start_error << " " << outcome.err;
        EXPECT_EQ(outcome.out, expected);
    }
}

// Whatever the caller's environment holds, the program sees only the fixed one.
TEST(RunProcess, FixedEnvironment) {
    ASSERT_TRUE(::SetEnvironmentVariableW(L"VARKOLIN_CALLERS_SECRET", L"x"));
    const auto outcome = run_process({child(), "env"});
    ::SetEnvironmentVariableW(L"VARKOLIN_CALLERS_SECRET", nullptr);
    ASSERT_TRUE(outcome.succeeded()) << outcome.err;
    std::set<std::string> names;
    std::istringstream lines(outcome.out);
    for (std::string line; std::getline(lines, line);) {
        const std::string name = line.substr(0, line.find('='));
        // Variables wine's loader puts into every process it starts, whatever the creator passed.
        if (name.rfind("WINE", 0) != 0) names.insert(name);
    }
    const std::set<std::string> expected{"PATH", "SystemDrive", "SystemRoot", "TEMP", "TMP", "windir"};
    EXPECT_EQ(names, expected) << outcome.out;
}

TEST(RunProcess, ErrorStreamAndExitCode) {
    const std::vector<std::string> argv{child(), "streams", "3"};
    struct Case {
        ErrorStream stream;
        std::string out, err;
    };
    const Case cases[] = {
        {ErrorStream::Separate, "out", "err"},
        {ErrorStream::Merged, "outerr", ""},
        {ErrorStream::Discarded, "out", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.stream));
        ProcessSettings settings;
        settings.error_stream = c.stream;
        const auto outcome = run_process(argv, settings);
        EXPECT_EQ(outcome.start_error, 0);
        EXPECT_EQ(outcome.exit_code, 3);
        EXPECT_FALSE(outcome.succeeded());
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err, c.err);
    }
}

TEST(RunProcess, StartFailuresGiveTheSystemsError) {
    const auto missing = run_process({"C:\\nonexistent\\prog.exe"});
    EXPECT_TRUE(missing.start_error == ERROR_FILE_NOT_FOUND || missing.start_error == ERROR_PATH_NOT_FOUND)
        << missing.start_error;
    EXPECT_EQ(missing.exit_code, -1);
    // Only an absolute path: a bare name is never looked up.
    EXPECT_EQ(run_process({"process_child.exe", "sleep", "0"}).start_error, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(run_process({}).start_error, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(run_process({"C:\\a\"b.exe"}).start_error, ERROR_INVALID_PARAMETER);
}

TEST(RunProcess, OutputIsBoundedAndBothStreamsDrained) {
    // Far more than a pipe holds on each stream: reading one stream at a time would dead-lock.
    const auto whole = run_process({child(), "flood", "262144"});
    ASSERT_TRUE(whole.succeeded());
    EXPECT_EQ(whole.out, std::string(262144, 'a'));
    EXPECT_EQ(whole.err, std::string(262144, 'b'));

    ProcessSettings settings;
    settings.output_limit = 1000;
    const auto bounded = run_process({child(), "flood", "100000"}, settings);
    EXPECT_TRUE(bounded.succeeded());  // never stalled on a full pipe
    EXPECT_EQ(bounded.out, std::string(1000, 'a'));
    EXPECT_EQ(bounded.err, std::string(1000, 'b'));
}

TEST(RunProcess, TimeLimitEndsTheProgram) {
    ProcessSettings settings;
    settings.time_limit = 300ms;
    const auto started = std::chrono::steady_clock::now();
    const auto outcome = run_process({child(), "sleep", "600000"}, settings);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(outcome.timed_out);
    EXPECT_EQ(outcome.exit_code, -1);
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, kCeiling);

    settings.time_limit = kCeiling;  // a short program well within its limit, however busy the machine
    const auto quick = run_process({child(), "sleep", "0"}, settings);
    EXPECT_FALSE(quick.timed_out);
    EXPECT_TRUE(quick.succeeded());
}

// The time limit ends the program and the program it started. The grandchild's id is known once the program has
// written it; a limit that came first (a very slow start) is tried again, longer.
TEST(RunProcess, TimeLimitEndsWhatTheProgramStarted) {
    TempDir dir;
    const auto pid_file = dir.path / "grandchild";
    for (const auto limit : {3000ms, 30000ms}) {
        ProcessSettings settings;
        settings.time_limit = limit;
        const auto outcome = run_process({child(), "family", pid_file.string(), "600000"}, settings);
        EXPECT_TRUE(outcome.timed_out);
        if (!fs::exists(pid_file) || slurp(pid_file).empty()) continue;
        const DWORD pid = std::stoul(slurp(pid_file));
        EXPECT_TRUE(process_ends(pid)) << "the grandchild " << pid << " outlived the limit";
        return;
    }
    FAIL() << "the program never started its grandchild";
}

// A program without a time limit (a prompt waiting for the player) ends, with what it started, when its caller
// gives up on it.
TEST(RunProcess, CancelEndsTheProgramAndWhatItStarted) {
    TempDir dir;
    const auto pid_file = dir.path / "grandchild";
    std::atomic<bool> cancel{false};
    std::thread closer([&] {
        for (auto waited = 0ms; waited < kCeiling && !fs::exists(pid_file); waited += 20ms)
            std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(100ms);  // the id written whole
        cancel = true;
    });
    ProcessSettings settings;
    settings.cancel = &cancel;
    const auto outcome = run_process({child(), "family", pid_file.string(), "600000"}, settings);
    closer.join();
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.exit_code, -1);
    ASSERT_TRUE(fs::exists(pid_file));
    EXPECT_TRUE(process_ends(std::stoul(slurp(pid_file))));

    // A flag that stays false changes nothing.
    cancel = false;
    const auto quick = run_process({child(), "streams", "4"}, settings);
    EXPECT_FALSE(quick.cancelled);
    EXPECT_EQ(quick.exit_code, 4);
    EXPECT_EQ(quick.out, "out");
}

TEST(RunCommand, OutputExitCodesAndErrors) {
    auto ok = run_command(child(), {"streams", "0"});
    ASSERT_TRUE(ok) << ok.error().full();
    EXPECT_EQ(*ok, "outerr");

    auto fail = run_command(child(), {"streams", "1"});
    ASSERT_FALSE(fail);
    EXPECT_EQ(fail.error().full(), child() + " streams 1: outerr");

    auto missing = run_command("C:\\nonexistent\\prog.exe", {"x"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "starting C:\\nonexistent\\prog.exe");
    EXPECT_EQ(missing.error().chain().size(), 2u);

    auto slow = run_command(child(), {"sleep", "600000"}, 300ms);
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().full(), child() + " sleep 600000: no end within 300 ms");
}

TEST(FileReplace, WholeFileAndNothingLeftBeside) {
    TempDir dir;
    const fs::path target = dir.path / "unit";
    std::ofstream(target) << "old";
    ASSERT_TRUE(replace_file(target, "new text\n", 0644));
    EXPECT_EQ(slurp(target), "new text\n");

    const fs::path source = dir.path / "program";
    std::ofstream(source, std::ios::binary) << std::string(200000, 'p');
    const fs::path copy = dir.path / "copy";
    ASSERT_TRUE(replace_file_with_copy(copy, source, 0755));
    EXPECT_EQ(slurp(copy), slurp(source));
    EXPECT_EQ(entries(dir.path), 3u);
}

TEST(FileReplace, FailuresLeaveTheTargetAndNoTemporary) {
    TempDir dir;
    const fs::path target = dir.path / "target";
    std::ofstream(target) << "kept";

    auto missing = replace_file_with_copy(target, dir.path / "absent", 0644);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().full(), os_error_text(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(slurp(target), "kept");

    fs::create_directory(dir.path / "folder");
    auto over_folder = replace_file(dir.path / "folder", "x", 0644);
    ASSERT_FALSE(over_folder);
    EXPECT_TRUE(fs::is_directory(dir.path / "folder"));

    auto no_parent = replace_file(dir.path / "none" / "file", "x", 0644);
    ASSERT_FALSE(no_parent);
    EXPECT_EQ(no_parent.error().full(), os_error_text(ERROR_PATH_NOT_FOUND));

    EXPECT_EQ(entries(dir.path), 2u);  // the target and the folder
}
