// Black-box tests of `install` and `uninstall`: the test build, under a root of the test's own, with a systemctl
// stand-in that records its calls and plays the service's states.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "built_file.hpp"
#include "process_harness.hpp"

using namespace harness;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

// kBin is the shipped program and kTestBuild is the build that reads the two VARKOLIN_LAN_TEST_*
// variables, as the last test checks.
const std::string kBin = varkolin::test::built_file(VARKOLIN_LAN_BIN);
const std::string kTestBuild = varkolin::test::built_file(VARKOLIN_LAN_TESTBUILD_BIN);
// How long one run of the program may take before the test stops waiting for it (the test's own limit is 120 s).
constexpr auto kRunCeiling = 100s;
// These are exactly the argument lines the fake systemctl script appends to its calls file,
// compared against calls().
const std::string kShow = "show --property=LoadState --property=ActiveState varkolin-lan.service";
const std::string kStop = "stop --no-block varkolin-lan.service";

// Splits on newlines. A trailing newline adds no empty element, and empty text gives an empty
// vector.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The messages of "HH:MM:SSZ message" lines.
std::vector<std::string> messages(const std::string& text) {
    // Each line must start with a 10-character "HH:MM:SSZ " stamp, which is cut off: "12:00:00Z
    // installed" becomes "installed".
    std::vector<std::string> out;
    for (const auto& line : lines_of(text)) {
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d\d:\d\d:\d\dZ .*)"))) << line;
        out.push_back(line.size() > 10 ? line.substr(10) : line);
    }
    return out;
}

// Returns 0 when stat fails. Tests compare it before and after to see whether the file was
// replaced rather than kept.
ino_t inode(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Keeps only the permission bits, so the file-type bits do not disturb comparisons like 0755.
// Returns 0 when stat fails.
unsigned mode(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Each test gets a fresh temporary directory holding the fake root, the script's state folder and
// the systemctl script.
class Install : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_ / "etc/systemd/system");
        fs::create_directories(state_);
        // The script reports this file's content as ActiveState.
        std::ofstream(state_ / "active") << "inactive\n";
        {
            // The script appends its arguments to calls. If fail-<verb> exists, it prints that
            // file to stderr and exits 1. Each show moves the first line of queue into active, so
            // a queue plays a sequence of states. LoadState is loaded only while the unit file
            // exists. stop copies on-stop into the queue.
            std::ofstream s(systemctl_);
            s << "#!/bin/sh\n"
                 "d='"
              << state_.string()
              << "'\n"
                 "printf '%s\\n' \"$*\" >> \"$d/calls\"\n"
                 "if [ -f \"$d/fail-$1\" ]; then cat \"$d/fail-$1\" >&2; exit 1; fi\n"
                 "case \"$1\" in\n"
                 "show)\n"
                 "  if [ -s \"$d/queue\" ]; then\n"
                 "    head -n 1 \"$d/queue\" > \"$d/active\"; tail -n +2 \"$d/queue\" > \"$d/q\"; mv \"$d/q\" "
                 "\"$d/queue\"\n"
                 "  fi\n"
                 "  load=not-found; [ -e '"
              << unit_.string()
              << "' ] && load=loaded\n"
                 "  printf 'LoadState=%s\\nActiveState=%s\\n' \"$load\" \"$(cat \"$d/active\")\" ;;\n"
                 "stop) [ -f \"$d/on-stop\" ] && cp \"$d/on-stop\" \"$d/queue\" ;;\n"
                 "esac\n"
                 "exit 0\n";
        }
        // owner_all makes the script executable (0700).
        fs::permissions(systemctl_, fs::perms::owner_all);
    }

    // Points the program at the fake root and script through the environment. After the wait,
    // callers read the exit code with wait(0ms).
    std::unique_ptr<Process> run(const std::string& command, const std::string& bin = kTestBuild) {
        auto p = std::make_unique<Process>(bin, std::vector<std::string>{command}, dir_.path,
                                           Process::Options{{{"VARKOLIN_LAN_TEST_ROOT", root_.string()},
                                                             {"VARKOLIN_LAN_TEST_SYSTEMCTL", systemctl_.string()}},
                                                            {}});
        // A generous ceiling: the retries alone take seconds, and under the sanitizers on a busy machine the copy
        // and each look at the unit are slow.
        p->wait(kRunCeiling);
        return p;
    }
    // Installs and forgets the calls and log lines of that.
    void installed() {
        // The calls and log of this install are removed so that assertions see only the step under
        // test.
        auto p = run("install");
        ASSERT_EQ(p->wait(0ms), 0) << slurp(log_);
        fs::remove(state_ / "calls");
        fs::remove(log_);
    }
    // Marks the service active. The lines of after_stop become the states that later shows report
    // after a stop; an empty string means the state never changes.
    void service_runs(const std::string& after_stop) {
        std::ofstream(state_ / "active") << "active\n";
        if (!after_stop.empty()) std::ofstream(state_ / "on-stop") << after_stop;
    }
    // Makes every later systemctl call with this verb fail with text on stderr.
    void fail(const std::string& verb, const std::string& text) { std::ofstream(state_ / ("fail-" + verb)) << text; }

    std::vector<std::string> calls() const { return lines_of(slurp(state_ / "calls")); }
    std::vector<std::string> log() const { return messages(slurp(log_)); }

    TempDir dir_;
    fs::path root_ = dir_.path / "root";
    fs::path state_ = dir_.path / "systemd";
    fs::path systemctl_ = dir_.path / "systemctl";
    fs::path folder_ = root_ / "opt/varkolin-lan";
    fs::path exe_ = folder_ / "varkolin-lan";
    fs::path unit_ = root_ / "etc/systemd/system/varkolin-lan.service";
    fs::path rule_ = root_ / "etc/polkit-1/rules.d/60-varkolin-lan.rules";
    fs::path log_ = root_ / "var/log/varkolin/lan.log";
    // The first log line of every install, carrying the version the program reports.
    std::string installing_ = "installing 0.2.0 into " + folder_.string();
};

}  // namespace

TEST_F(Install, FirstInstallWritesProgramUnitAndRuleAndLeavesTheServiceStopped) {
    ::umask(0);  // handed down to the program, which must not make anything writable for others
    auto p = run("install");
    ::umask(022);
    EXPECT_EQ(p->wait(0ms), 0) << slurp(log_);
    EXPECT_EQ(p->out(), "");
    EXPECT_EQ(p->err(), "");  // the lines went to the log file
    EXPECT_THAT(log(), ElementsAre(installing_, "installed"));
    // The unit did not exist yet, so show reported not-found, and no stop or start follows.
    EXPECT_THAT(calls(), ElementsAre(kShow, "daemon-reload"));  // never started

    EXPECT_EQ(slurp(exe_), slurp(kTestBuild));
    EXPECT_EQ(mode(exe_), 0755u);
    EXPECT_EQ(mode(folder_), 0755u);
    EXPECT_EQ(mode(root_ / "opt"), 0755u);
    EXPECT_EQ(mode(rule_.parent_path()), 0755u);
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(folder_)) entries.push_back(e.path().filename());
    // Only the final name remains, so the program must remove its temporary copy after renaming
    // it.
    EXPECT_THAT(entries, ElementsAre("varkolin-lan"));  // nothing left of the copy beside it

    EXPECT_EQ(slurp(unit_),
              "# شبکهٔ LAN لابیهای وارکولین در اینترنت ملی. فقط وقتی به شبکهٔ یه لابی وصلی کار میکنه.\n"
              "[Unit]\n"
              "Description=Varkolin LAN\n"
              "\n"
              "[Service]\n"
              "Type=notify\n"
              "ExecStart=" +
                  exe_.string() +
                  " service\n"
                  "Restart=no\n"
                  "LimitNOFILE=8192\n");
    EXPECT_EQ(mode(unit_), 0644u);
    EXPECT_EQ(slurp(rule_),
              "// Local active users may start the Varkolin LAN service; stopping or changing it stays with root.\n"
              "polkit.addRule(function(action, subject) {\n"
              "    if (action.id == \"org.freedesktop.systemd1.manage-units\" &&\n"
              "        action.lookup(\"unit\") == \"varkolin-lan.service\" &&\n"
              "        action.lookup(\"verb\") == \"start\" &&\n"
              "        subject.local && subject.active) {\n"
              "        return polkit.Result.YES;\n"
              "    }\n"
              "});\n");
    EXPECT_EQ(mode(rule_), 0644u);

    // The installed copy is a whole program.
    Process v(exe_.string(), {"version"}, dir_.path);
    EXPECT_EQ(v.wait(30000ms), 0);
    EXPECT_EQ(v.out(), "0.2.0\n");
}

TEST_F(Install, RunningServiceIsStoppedReplacedAndLeftStopped) {
    installed();
    { std::ofstream(exe_, std::ios::trunc) << "old program"; }
    { std::ofstream(unit_, std::ios::trunc) << "old unit"; }
    // A running copy keeps reading the file it started from.
    const int old_fd = ::open(exe_.c_str(), O_RDONLY);
    // After the stop, the next two shows report deactivating and then inactive, so the program
    // must keep polling through the intermediate state.
    service_runs("deactivating\ninactive\n");

    auto p = run("install");
    EXPECT_EQ(p->wait(0ms), 0) << slurp(log_);
    EXPECT_THAT(calls(), ElementsAre(kShow, kShow, kStop, kShow, kShow, "daemon-reload"));
    EXPECT_THAT(log(), ElementsAre(installing_, "installed"));
    EXPECT_EQ(slurp(exe_), slurp(kTestBuild));
    EXPECT_THAT(slurp(unit_), testing::HasSubstr("ExecStart=" + exe_.string() + " service\n"));
    char buf[32] = {};
    // The old descriptor still reads the old 11 bytes, so the new program arrived as a new file (a
    // rename), not as a rewrite of the old one.
    EXPECT_EQ(::pread(old_fd, buf, sizeof buf, 0), 11);
    EXPECT_STREQ(buf, "old program");
    ::close(old_fd);
}

TEST_F(Install, FromTheInstalledFileCopiesNothingButWritesTheRest) {
    installed();
    // Another path to the same file: what counts is the file, not the path's text.
    const fs::path other = dir_.path / "elsewhere";
    fs::create_directories(other);
    fs::create_hard_link(exe_, other / "varkolin-lan");
    fs::remove(unit_);
    fs::remove(rule_);
    const auto before = inode(exe_);

    for (const fs::path& bin : {exe_, other / "varkolin-lan"}) {
        auto p = run("install", bin.string());
        EXPECT_EQ(p->wait(0ms), 0) << slurp(log_);
        // An unchanged inode for both paths shows that no copy happens when the source is the
        // installed file itself.
        EXPECT_EQ(inode(exe_), before) << bin;
        EXPECT_TRUE(fs::exists(unit_));
        EXPECT_TRUE(fs::exists(rule_));
    }
    EXPECT_THAT(log(), ElementsAre(installing_, "installed", installing_, "installed"));
}

TEST_F(Install, FailuresEndItWithTheirLogLines) {
    const std::string show_error = "System has not been booted with systemd as init system (PID 1). Can't operate.";
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string error;
        std::vector<std::string> calls;
        bool program_copied, unit_written;
    };
    // The cases follow the install's order: show, copy, unit, reload, rule. A failure at any step
    // leaves the later files unwritten, and the rule never exists.
    const Case cases[] = {
        {"no unit folder",
         [&] { fs::remove_all(root_ / "etc"); },
         "IO error in winapi call: No such file or directory (os error 2)",
         {},
         false,
         false},
        {"systemd does not answer",
         [&] { fail("show", show_error); },
         "IO error in winapi call: " + systemctl_.string() + " " + kShow + ": " + show_error,
         {kShow},
         false,
         false},
        {"folder cannot be made",
         [&] {
             fs::create_directories(root_);
             // A plain file named opt blocks the folder's creation, giving error 20.
             std::ofstream(root_ / "opt") << "x";
         },
         "Not a directory (os error 20)",
         {kShow},
         false,
         false},
        {"reload fails",
         [&] { fail("daemon-reload", "Failed to reload daemon: Access denied\n"); },
         "IO error in winapi call: " + systemctl_.string() + " daemon-reload: Failed to reload daemon: Access denied",
         {kShow, "daemon-reload"},
         true,
         true},
        {"rule cannot be written",
         [&] {
             fs::create_directories(root_ / "etc/polkit-1");
             // A file at rules.d blocks writing the rule after the unit is written and the reload
             // succeeds.
             std::ofstream(root_ / "etc/polkit-1/rules.d") << "x";
         },
         "writing " + rule_.string() + ": Not a directory (os error 20)",
         {kShow, "daemon-reload"},
         true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // TEST_F runs SetUp once, so each case wipes the root and state and rebuilds them itself.
        fs::remove_all(root_);
        fs::remove_all(state_);
        SetUp();
        c.arrange();
        auto p = run("install");
        EXPECT_EQ(p->wait(0ms), 1);
        EXPECT_EQ(p->err(), "");
        EXPECT_THAT(log(), ElementsAre(installing_, "error: " + c.error));
        EXPECT_THAT(calls(), ElementsAreArray(c.calls));
        EXPECT_EQ(fs::exists(exe_), c.program_copied);
        EXPECT_EQ(fs::exists(unit_), c.unit_written);
        EXPECT_FALSE(fs::exists(rule_));
    }
}

TEST_F(Install, ServiceThatDoesNotStopWithinTenSecondsChangesNothing) {
    installed();
    { std::ofstream(exe_, std::ios::trunc) << "old program"; }
    service_runs("");  // the stop is asked for and never happens
    const auto start = Clock::now();
    auto p = run("install");
    const auto took = Clock::now() - start;
    EXPECT_EQ(p->wait(0ms), 1);
    EXPECT_GE(took, 9500ms);
    EXPECT_THAT(log(), ElementsAre(installing_, "error: the Varkolin LAN service did not stop"));
    std::vector<std::string> expected = {kShow, kShow, kStop};
    // The service stays active after the stop, and the program gives up after exactly 40 more
    // shows.
    expected.insert(expected.end(), 40, kShow);
    EXPECT_THAT(calls(), ElementsAreArray(expected));
    EXPECT_EQ(slurp(exe_), "old program");
}

TEST_F(Install, FileThatStaysInTheWayFailsAfterTheRetries) {
    // A directory at the target path makes every rename fail with error 21.
    fs::create_directories(exe_ / "in-the-way");  // a rename cannot replace a folder
    const auto start = Clock::now();
    auto p = run("install");
    const auto took = Clock::now() - start;
    EXPECT_EQ(p->wait(0ms), 1);
    // The failing rename is retried for at least about 4.5 s before the install ends.
    EXPECT_GE(took, 4500ms);
    EXPECT_THAT(log(), ElementsAre(installing_, "error: copying " + fs::canonical(kTestBuild).string() + " to " +
                                                    exe_.string() + ": Is a directory (os error 21)"));
    EXPECT_FALSE(fs::exists(unit_));
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(folder_)) entries.push_back(e.path().filename());
    // The temporary copies from every attempt are removed after the failure.
    EXPECT_THAT(entries, ElementsAre("varkolin-lan"));  // no copies left beside it
}

TEST_F(Install, WithoutALogFileTheLinesGoToStandardError) {
    fs::create_directories(root_ / "var/log");
    // A file where the log folder belongs makes opening the log fail, so the lines must reach
    // stderr and the install still succeeds.
    std::ofstream(root_ / "var/log/varkolin") << "not a folder";
    auto p = run("install");
    EXPECT_EQ(p->wait(0ms), 0);
    EXPECT_THAT(messages(p->err()), ElementsAre(installing_, "installed"));
}

// Under umask 000 the log folder still comes out 0755; a FIFO planted as the log neither blocks the command nor
// receives its lines, which go to standard error instead.
TEST_F(Install, LogFolderIsPrivateAndAPlantedFifoIsNotTheLog) {
    for (const std::string command : {"install", "uninstall"}) {
        // Removing var makes each command recreate the log folders under umask 0.
        fs::remove_all(root_ / "var");
        ::umask(0);
        auto made = run(command);
        ::umask(022);
        EXPECT_EQ(made->wait(0ms), 0) << command;
        EXPECT_EQ(mode(root_ / "var/log"), 0755u) << command;
        EXPECT_EQ(mode(log_.parent_path()), 0755u) << command;

        fs::remove(log_);
        // Opening a FIFO for writing blocks until a reader appears, so a program that opened it as
        // its log would never finish within the ceiling.
        ASSERT_EQ(::mkfifo(log_.c_str(), 0666), 0);
        auto blocked = run(command);
        EXPECT_EQ(blocked->wait(0ms), 0) << command << " hung on the FIFO";
        EXPECT_THAT(blocked->err(), testing::HasSubstr(command == "install" ? "installed" : "uninstalled"));
    }
}

TEST_F(Install, UninstallStopsAndRemovesEverything) {
    installed();
    service_runs("inactive\n");
    auto p = run("uninstall");
    EXPECT_EQ(p->wait(0ms), 0) << slurp(log_);
    EXPECT_EQ(p->err(), "");
    // The queued inactive state is consumed by the one show after the stop, and a reload follows
    // the removals.
    EXPECT_THAT(calls(), ElementsAre(kShow, kShow, kStop, kShow, "daemon-reload"));
    EXPECT_THAT(log(), ElementsAre("uninstalled"));
    EXPECT_FALSE(fs::exists(unit_));
    EXPECT_FALSE(fs::exists(rule_));
    EXPECT_FALSE(fs::exists(folder_));
    // The log file is the only file uninstall leaves.
    EXPECT_TRUE(fs::exists(log_));  // the log stays
}

TEST_F(Install, UninstallWithoutAServiceStillCleansUp) {
    // A rule and a folder left behind, no unit.
    fs::create_directories(rule_.parent_path());
    std::ofstream(rule_) << "left over";
    fs::create_directories(folder_);
    std::ofstream(exe_) << "left over";
    auto p = run("uninstall");
    EXPECT_EQ(p->wait(0ms), 0) << slurp(log_);
    // With no unit present, show reports not-found, so neither stop nor reload is called.
    EXPECT_THAT(calls(), ElementsAre(kShow));
    EXPECT_THAT(log(), ElementsAre("uninstalled"));
    EXPECT_FALSE(fs::exists(rule_));
    EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(Install, UninstallFromTheInstalledCopyKeepsItsFolder) {
    installed();
    auto p = run("uninstall", exe_.string());
    EXPECT_EQ(p->wait(0ms), 0) << slurp(log_);
    // The service is inactive, so no stop is called. The running program's folder and file are
    // kept.
    EXPECT_THAT(calls(), ElementsAre(kShow, kShow, "daemon-reload"));
    EXPECT_FALSE(fs::exists(unit_));
    EXPECT_FALSE(fs::exists(rule_));
    EXPECT_TRUE(fs::exists(exe_));
}

TEST_F(Install, UninstallFailuresDeleteNothing) {
    installed();
    {
        fail("show", "Failed to connect to bus: No such file or directory");
        auto p = run("uninstall");
        EXPECT_EQ(p->wait(0ms), 1);
        EXPECT_THAT(log(), ElementsAre("error: IO error in winapi call: " + systemctl_.string() + " " + kShow +
                                       ": Failed to connect to bus: No such file or directory"));
        fs::remove(state_ / "fail-show");
        // Removing the fail file and the log lets the second block assert only its own line.
        fs::remove(log_);
    }
    {
        // The service never leaves active, so uninstall gives up before removing anything.
        service_runs("");
        auto p = run("uninstall");
        EXPECT_EQ(p->wait(0ms), 1);
        EXPECT_THAT(log(), ElementsAre("error: the Varkolin LAN service did not stop"));
    }
    EXPECT_TRUE(fs::exists(unit_));
    EXPECT_TRUE(fs::exists(rule_));
    EXPECT_TRUE(fs::exists(exe_));
}

TEST(InstallSettings, TheShippedProgramKnowsNoTestSettings) {
    // Running the shipped program's install would change this machine; its text shows it cannot be redirected.
    const std::string shipped = slurp(kBin), test = slurp(kTestBuild);
    // Searches the raw bytes of both binaries: the test build must contain the variable names and
    // the shipped one must not.
    for (const std::string name : {"VARKOLIN_LAN_TEST_ROOT", "VARKOLIN_LAN_TEST_SYSTEMCTL"}) {
        EXPECT_EQ(shipped.find(name), std::string::npos) << name;
        EXPECT_NE(test.find(name), std::string::npos) << name;
    }
    // The scan sees the program's own texts (a name it passes to getenv; a path the compiler may build from
    // immediate stores is no sure sign).
    EXPECT_NE(shipped.find("VARKOLIN_LAN_PIPE"), std::string::npos);
}
