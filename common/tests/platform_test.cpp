// The platform seams: OS error texts, the executable's path, running a program, replacing a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "varkolin/executable_path.hpp"
#include "varkolin/file_replace.hpp"
#include "varkolin/os_error.hpp"
#include "varkolin/process.hpp"

using namespace varkolin;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "vk-common-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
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

}  // namespace

TEST(OsError, TextCarriesTheNumber) {
    EXPECT_EQ(os_error_message(ENOENT), "No such file or directory");
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error(EADDRINUSE).full(), "Address already in use (os error 98)");
}

TEST(ExecutablePath, NamesThisTestProgram) {
    auto exe = executable_path();
    ASSERT_TRUE(exe) << exe.error().full();
    EXPECT_TRUE(exe->is_absolute());
    EXPECT_EQ(exe->filename(), "common_test");
}

TEST(RunCommand, OutputExitCodesAndErrors) {
    auto ok = run_command("/bin/sh", {"-c", "echo out; echo word >&2"});
    ASSERT_TRUE(ok) << ok.error().full();
    EXPECT_EQ(*ok, "out\nword\n");

    auto err_only = run_command("/bin/sh", {"-c", "echo word >&2"});
    ASSERT_TRUE(err_only);
    EXPECT_EQ(*err_only, "word\n");

    auto fail = run_command("/bin/sh", {"-c", "echo '  word ' >&2; exit 1"});
    ASSERT_FALSE(fail);
    EXPECT_EQ(fail.error().full(), "/bin/sh -c echo '  word ' >&2; exit 1: word");

    auto silent = run_command("/bin/false", {});
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().full(), "/bin/false : ");

    auto missing = run_command("/nonexistent/prog", {"x"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "starting /nonexistent/prog");
    EXPECT_EQ(missing.error().full(), "starting /nonexistent/prog: No such file or directory");

    // No PATH search: a bare name does not start.
    EXPECT_FALSE(run_command("sh", {"-c", "true"}));
}

TEST(RunCommand, ChattyProgramOnBothStreamsDoesNotStall) {
    // 256 KiB on each stream: far more than a pipe buffer, so reading one stream at a time would dead-lock.
    auto r = run_command("/bin/sh",
                         {"-c", "head -c 262144 /dev/zero | tr '\\0' a; head -c 262144 /dev/zero | tr '\\0' b >&2"});
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(r->size(), 2u * 262144u);
    EXPECT_EQ(r->front(), 'a');
    EXPECT_EQ(r->back(), 'b');
}

TEST(RunCommand, InvalidUtf8BecomesReplacementCharacter) {
    auto r = run_command("/usr/bin/printf", {"a\\377b\\303\\251"});
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(*r,
              "a\xEF\xBF\xBD"
              "b\xC3\xA9");
}

// Whatever the caller's environment holds, the program sees only the fixed one.
TEST(RunProcess, FixedEnvironment) {
    ASSERT_EQ(::setenv("VARKOLIN_CALLERS_SECRET", "x", 1), 0);
    ASSERT_EQ(::setenv("LD_PRELOAD", "/nonexistent.so", 1), 0);
    const auto outcome = run_process({"/usr/bin/env"});
    ::unsetenv("VARKOLIN_CALLERS_SECRET");
    ::unsetenv("LD_PRELOAD");
    ASSERT_TRUE(outcome.succeeded()) << outcome.err;
    EXPECT_EQ(outcome.out, "PATH=/usr/sbin:/usr/bin:/sbin:/bin\nLANG=C.UTF-8\n");
}

TEST(RunProcess, ErrorStreamAndExitCode) {
    const std::vector<std::string> argv{"/bin/sh", "-c", "echo out; echo err >&2; exit 3"};
    struct Case {
        ErrorStream stream;
        std::string out, err;
    };
    const Case cases[] = {
        {ErrorStream::Separate, "out\n", "err\n"},
        {ErrorStream::Merged, "out\nerr\n", ""},
        {ErrorStream::Discarded, "out\n", ""},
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

TEST(RunProcess, StartFailureGivesTheSystemsError) {
    const auto outcome = run_process({"/nonexistent/prog"});
    EXPECT_EQ(outcome.start_error, ENOENT);
    EXPECT_EQ(outcome.exit_code, -1);
    EXPECT_EQ(run_process({}).start_error, EINVAL);
}

TEST(RunProcess, OutputBeyondTheLimitIsReadAndDropped) {
    ProcessSettings settings;
    settings.output_limit = 1000;
    const auto outcome = run_process({"/bin/sh", "-c", "head -c 100000 /dev/zero | tr '\\0' a"}, settings);
    EXPECT_TRUE(outcome.succeeded());  // never stalled on a full pipe
    EXPECT_EQ(outcome.out, std::string(1000, 'a'));
}

TEST(RunProcess, TimeLimitKillsTheProgram) {
    ProcessSettings settings;
    settings.time_limit = 200ms;
    const auto started = std::chrono::steady_clock::now();
    const auto outcome = run_process({"/bin/sleep", "600"}, settings);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(outcome.timed_out);
    EXPECT_EQ(outcome.exit_code, -1);
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 60s);  // killed at the limit, not waited for

    settings.time_limit = 60s;  // a short program well within its limit, however busy the machine
    const auto quick = run_process({"/bin/true"}, settings);
    EXPECT_FALSE(quick.timed_out);
    EXPECT_TRUE(quick.succeeded());
}

// A program without a time limit (a prompt waiting for the player) ends when its caller gives up on it.
TEST(RunProcess, CancelEndsAProgramWithoutLimit) {
    std::atomic<bool> cancel{false};
    ProcessSettings settings;
    settings.cancel = &cancel;
    std::thread closer([&] {
        std::this_thread::sleep_for(200ms);
        cancel = true;
    });
    const auto started = std::chrono::steady_clock::now();
    const auto outcome = run_process({"/bin/sleep", "600"}, settings);
    const auto took = std::chrono::steady_clock::now() - started;
    closer.join();
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.exit_code, -1);
    EXPECT_GE(took, 200ms);
    // Ended by the cancel, not by the program's own 600 s: far above the grace before SIGKILL, which a busy machine
    // may add. That SIGTERM comes first shows below, where the program's own answer to it decides its exit code.
    EXPECT_LT(took, 60s);

    // A program that ends by itself when asked keeps its exit code.
    cancel = false;
    TempDir dir;
    const auto trapped = dir.path / "trapped";
    std::thread asker([&] {
        // Asked once the shell has set its trap.
        for (const auto give_up = std::chrono::steady_clock::now() + 30s;
             !std::filesystem::exists(trapped) && std::chrono::steady_clock::now() < give_up;)
            std::this_thread::sleep_for(10ms);
        cancel = true;
    });
    const auto asked = run_process(
        {"/bin/sh", "-c", "trap 'exit 3' TERM; : > \"$1\"; while :; do /bin/sleep 0.05; done", "sh", trapped.string()},
        settings);
    asker.join();
    EXPECT_TRUE(asked.cancelled);
    EXPECT_EQ(asked.exit_code, 3);

    // A flag that stays false changes nothing.
    cancel = false;
    const auto quick = run_process({"/bin/sh", "-c", "echo done; exit 4"}, settings);
    EXPECT_FALSE(quick.cancelled);
    EXPECT_EQ(quick.exit_code, 4);
    EXPECT_EQ(quick.out, "done\n");
}

TEST(OutputText, ValidUtf8TrimmedOfAsciiSpace) {
    const std::pair<std::string, std::string> cases[] = {
        {"0.2.0\n\n", "0.2.0"}, {"  0.2.0 \r\n", "0.2.0"}, {"0.2\xFF\n", "0.2\xEF\xBF\xBD"}, {" \t\n", ""},
        {"a b", "a b"},
    };
    for (const auto& [raw, text] : cases) EXPECT_EQ(output_text(raw), text) << raw;
}

// The limit holds after the outputs are closed too: a program that shuts its standard output and error (or hands
// them to a child that ends) and keeps running is killed at the limit all the same.
TEST(RunProcess, TimeLimitHoldsOnceTheOutputsAreClosed) {
    const std::vector<std::vector<std::string>> programs = {
        {"/bin/sh", "-c", "exec >&- 2>&-; exec /bin/sleep 600"},
        {"/bin/sh", "-c", "echo started; exec >/dev/null 2>&1; /bin/sleep 90"},  // its child outlives the bound
    };
    for (const auto& argv : programs) {
        SCOPED_TRACE(argv.back());
        ProcessSettings settings;
        settings.time_limit = 300ms;
        const auto started = std::chrono::steady_clock::now();
        const auto outcome = run_process(argv, settings);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_TRUE(outcome.timed_out);
        EXPECT_EQ(outcome.exit_code, -1);
        EXPECT_GE(took, 300ms);
        EXPECT_LT(took, 60s);  // killed at the limit, not waited for
    }
    // A program that closes its outputs and then ends is waited for as before.
    ProcessSettings settings;
    settings.time_limit = 60s;
    const auto outcome = run_process({"/bin/sh", "-c", "exec >&- 2>&-; /bin/sleep 0.2; exit 4"}, settings);
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.exit_code, 4);
}

TEST(RunCommand, HasATimeLimit) {
    const auto started = std::chrono::steady_clock::now();
    auto r = run_command("/bin/sleep", {"600"}, 300ms);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);  // killed at the limit, not waited for
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), "/bin/sleep 600: no end within 300 ms");
    auto quick = run_command("/bin/sh", {"-c", "echo done"}, 60s);
    ASSERT_TRUE(quick) << quick.error().full();
    EXPECT_EQ(*quick, "done\n");
}

TEST(ReplaceFile, WholeFileModeAndNothingLeftBeside) {
    TempDir dir;
    const fs::path target = dir.path / "unit";
    std::ofstream(target) << "old";
    ASSERT_TRUE(replace_file(target, "new text\n", 0640));
    EXPECT_EQ(slurp(target), "new text\n");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    const fs::path source = dir.path / "program";
    std::ofstream(source, std::ios::binary) << std::string(200000, 'p');
    const fs::path copy = dir.path / "copy";
    ASSERT_TRUE(replace_file_with_copy(copy, source, 0755));
    EXPECT_EQ(slurp(copy), slurp(source));
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms(0755));

    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir.path)) files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 3u);
}

TEST(ReplaceFile, FailuresLeaveTheTargetAndNoTemporary) {
    TempDir dir;
    const fs::path target = dir.path / "target";
    std::ofstream(target) << "kept";

    auto missing = replace_file_with_copy(target, dir.path / "absent", 0644);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().full(), "No such file or directory (os error 2)");
    EXPECT_EQ(slurp(target), "kept");

    fs::create_directory(dir.path / "folder");
    auto over_folder = replace_file(dir.path / "folder", "x", 0644);
    ASSERT_FALSE(over_folder);
    EXPECT_EQ(over_folder.error().full(), "Is a directory (os error 21)");

    auto no_parent = replace_file(dir.path / "none" / "file", "x", 0644);
    ASSERT_FALSE(no_parent);
    EXPECT_EQ(no_parent.error().full(), "No such file or directory (os error 2)");

    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path)) ++entries;
    EXPECT_EQ(entries, 2u);  // the target and the folder
}
