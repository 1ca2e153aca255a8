// The program's commands on Windows: usage and version, `service` outside the service control manager, and the
// service's whole life: install, start through the manager, status over the pipe, stop, uninstall.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "control_cases.hpp"
#include "windows_harness.hpp"

using namespace harness;
using testing::EndsWith;
using testing::HasSubstr;

namespace {

// Both paths come from build-time macros and pass through host_path. kBin runs the command-line
// tests; kTestBuild is copied into scratch folders for the install tests.
const std::string kBin = host_path(VARKOLIN_LAN_BIN);
const std::string kTestBuild = host_path(VARKOLIN_LAN_TESTBUILD_BIN);

// Owns one SC_HANDLE and closes it on destruction. Copying is deleted so the handle is closed
// exactly once. A null handle from a failed open is allowed and skipped, which is why the handle
// checked after uninstall can hold null.
class ServiceHandle {
public:
    explicit ServiceHandle(SC_HANDLE h) : h_(h) {}
    ~ServiceHandle() {
        if (h_ != nullptr) ::CloseServiceHandle(h_);
    }
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
    SC_HANDLE get() const { return h_; }

private:
    SC_HANDLE h_;
};

// Waits until the service reports `state`; false when it did not within the ceiling.
bool reaches(SC_HANDLE service, DWORD state) {
    // The deadline is fixed once, before polling starts. Each pass queries the status and returns
    // true on a match; a failed query counts as not there yet. The deadline is checked after the
    // query, so at least one query is made even with a zero ceiling. Polls are 50 ms apart.
    const auto until = std::chrono::steady_clock::now() + kCeiling;
    for (;;) {
        SERVICE_STATUS status{};
        if (::QueryServiceStatus(service, &status) && status.dwCurrentState == state) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(50ms);
    }
}

}  // namespace

// Each row gives the arguments and the expected exit code, stdout and stderr. "Install" with a
// capital, "help" and no arguments all get the usage text on stderr with code 2. version ignores
// extra arguments and prints to stdout with code 0.
TEST(CommandLine, UsageVersionAndExitCodes) {
    TempDir dir;
    const std::string& usage = control_cases::kUsage;
    struct Case {
        std::vector<std::string> args;
        DWORD code;
        std::string out, err;
    };
    const Case cases[] = {
        {{}, 2, "", usage},
        {{"Install"}, 2, "", usage},
        {{"help"}, 2, "", usage},
        {{"version", "extra"}, 0, "0.2.0\n", ""},
        {{"--version"}, 0, "0.2.0\n", ""},
    };
    for (const auto& k : cases) {
        Program p(kBin, k.args, dir.path);
        // PrintToString of the arguments labels which row failed.
        EXPECT_EQ(p.wait(), k.code) << testing::PrintToString(k.args);
        EXPECT_EQ(p.out(), k.out);
        EXPECT_EQ(p.err(), k.err);
    }
}

// Run directly rather than started by the service control manager, the service command exits 1 and
// reports a winapi IO error on stderr.
TEST(Service, OutsideTheServiceManagerFails) {
    TempDir dir;
    Program p(kBin, {"service"}, dir.path);
    EXPECT_EQ(p.wait(), 1u);
    EXPECT_THAT(p.err(), HasSubstr("Z error: IO error in winapi call: "));
}

// Only the executable is copied, without wintun.dll. Install must exit 1, write nothing to stderr,
// log the reason, and leave no install folder behind.
TEST(Service, InstallNeedsWintunBesideTheProgram) {
    TempDir dir;
    const fs::path ship = dir.path / "ship";
    fs::create_directories(ship);
    fs::copy_file(kTestBuild, ship / "varkolin-lan.exe");
    // The test-root variable places the install folder and lan.log under the scratch directory,
    // where the checks below read them.
    Program p((ship / "varkolin-lan.exe").string(), {"install"}, dir.path,
              {{"VARKOLIN_LAN_TEST_ROOT", (dir.path / "root").string()}});
    EXPECT_EQ(p.wait(), 1u);
    EXPECT_EQ(p.err(), "");  // the report is in the log, not on the console
    EXPECT_THAT(slurp(dir.path / "root" / "lan.log"),
                HasSubstr("Z error: wintun.dll is missing next to varkolin-lan.exe\n"));
    EXPECT_FALSE(fs::exists(dir.path / "root" / "Varkolin LAN"));
}

TEST(Service, InstallStartStatusStopUninstall) {
    TempDir dir;
    const fs::path ship = dir.path / "ship";
    const fs::path root = dir.path / "root";
    const fs::path folder = root / "Varkolin LAN";
    fs::create_directories(ship);
    fs::copy_file(kTestBuild, ship / "varkolin-lan.exe");
    auto self = executable_folder();
    // The wintun double kept beside the test executable is placed next to the shipped program,
    // meeting the check that failed in the previous test.
    fs::copy_file(self / "wintun-double" / "wintun.dll", ship / "wintun.dll");
    const fs::path shipped = ship / "varkolin-lan.exe";
    const std::map<std::string, std::string> env = {{"VARKOLIN_LAN_TEST_ROOT", root.string()}};
    // Whatever becomes of the test, the service goes before its folder: a service whose program is gone would
    // stay behind in the machine's (the wine prefix's) service database.
    struct Leftover {
        // The members are references to locals declared before leftover. Locals are destroyed in
        // reverse order, so they are still alive in its destructor. The destructor runs even when
        // an ASSERT returns early, and its exit code is ignored so a second uninstall after the
        // test's own does not fail the test.
        const fs::path& exe;
        const TempDir& dir;
        const std::map<std::string, std::string>& env;
        void uninstall() const { Program(exe.string(), {"uninstall"}, dir.path, env).wait(); }
        ~Leftover() { uninstall(); }
    } leftover{shipped, dir, env};

    Program install((ship / "varkolin-lan.exe").string(), {"install"}, dir.path, env);
    ASSERT_EQ(install.wait(), 0u) << slurp(root / "lan.log");
    EXPECT_THAT(slurp(root / "lan.log"), HasSubstr("installed\n"));
    EXPECT_TRUE(fs::exists(folder / "varkolin-lan.exe"));
    EXPECT_TRUE(fs::exists(folder / "wintun.dll"));

    // The manager handle lives outside the inner block so it can still be used to check that the
    // service is gone after uninstall.
    ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    ASSERT_NE(manager.get(), nullptr);
    {
        // The requested rights cover every call below, PAUSE included, so the refused pause comes
        // from the service and not from missing access. The block closes this handle before
        // uninstall, since a service marked for deletion is only removed once its open handles are
        // closed.
        ServiceHandle service(::OpenServiceW(manager.get(), L"VarkolinLan",
                                             SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG | SERVICE_START |
                                                 SERVICE_STOP | SERVICE_INTERROGATE | SERVICE_PAUSE_CONTINUE));
        ASSERT_NE(service.get(), nullptr) << ::GetLastError();
        // 8192 bytes must hold the config and its strings; if too small, the call fails and the
        // assert stops the test.
        std::vector<std::uint8_t> buffer(8192);
        DWORD needed = 0;
        auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
        ASSERT_TRUE(::QueryServiceConfigW(service.get(), config, static_cast<DWORD>(buffer.size()), &needed));
        EXPECT_EQ(config->dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
        EXPECT_EQ(config->dwStartType, static_cast<DWORD>(SERVICE_DEMAND_START));
        // The registered path is the installed copy in the folder, quoted because the folder name
        // holds a space, followed by the service argument.
        EXPECT_EQ(narrow(config->lpBinaryPathName), "\"" + (folder / "varkolin-lan.exe").string() + "\" service");
        EXPECT_EQ(narrow(config->lpDisplayName), "Varkolin LAN");

        // The service's own log under the folder ProgramData names, from here on. wine gives its services another
        // ProgramData than its other programs.
        std::vector<fs::path> service_logs;
        const char* data = std::getenv("ProgramData");
        // Falls back to C:\ProgramData when the variable is unset.
        service_logs.push_back(fs::path(data ? data : "C:\\ProgramData") / "Varkolin" / "lan.log");
        if (under_wine()) service_logs.push_back(fs::path("C:\\users\\Public") / "Varkolin" / "lan.log");
        std::vector<std::size_t> logged_before;
        // Sizes are taken before the start, so only text appended by this run is examined later.
        for (const auto& log : service_logs) logged_before.push_back(slurp(log).size());

        // Installed, it is left stopped; started through the manager it answers on the pipe.
        ASSERT_TRUE(reaches(service.get(), SERVICE_STOPPED));
        ASSERT_TRUE(::StartServiceW(service.get(), 0, nullptr)) << ::GetLastError();
        ASSERT_TRUE(reaches(service.get(), SERVICE_RUNNING));
        PipeClient c("\\\\.\\pipe\\varkolin-lan");
        ASSERT_TRUE(c.connected()) << c.last_error();
        ASSERT_TRUE(c.send("{\"cmd\":\"status\"}\n"));
        EXPECT_EQ(c.line(), control_cases::kIdleStatus);

        // INTERROGATE is answered and changes nothing; PAUSE is not among the controls it takes.
        SERVICE_STATUS status{};
        // INTERROGATE fills status with the service's current state and accepted controls.
        EXPECT_TRUE(::ControlService(service.get(), SERVICE_CONTROL_INTERROGATE, &status)) << ::GetLastError();
        EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
        EXPECT_EQ(status.dwControlsAccepted, static_cast<DWORD>(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN));
        EXPECT_FALSE(::ControlService(service.get(), SERVICE_CONTROL_PAUSE, &status));
        // The same pipe connection still answers after the refused pause, so the service kept
        // serving.
        ASSERT_TRUE(c.send("{\"cmd\":\"status\"}\n"));
        EXPECT_EQ(c.line(), control_cases::kIdleStatus);

        ASSERT_TRUE(::ControlService(service.get(), SERVICE_CONTROL_STOP, &status));
        EXPECT_TRUE(reaches(service.get(), SERVICE_STOPPED));
        // A stop on request is a clean end.
        ASSERT_TRUE(::QueryServiceStatus(service.get(), &status));
        EXPECT_EQ(status.dwWin32ExitCode, static_cast<DWORD>(NO_ERROR));
        std::string logged;
        // Joins only the newly appended text of each candidate log; a log no longer than before
        // contributes nothing.
        for (std::size_t i = 0; i < service_logs.size(); ++i) {
            const std::string text = slurp(service_logs[i]);
            if (text.size() > logged_before[i]) logged += text.substr(logged_before[i]);
        }
        const auto starting = logged.find("Z service 0.2.0 starting\n");
        const auto stopped = logged.find("Z service stopped\n");
        EXPECT_NE(starting, std::string::npos) << logged;
        EXPECT_NE(stopped, std::string::npos) << logged;
        // Starting must come before stopped within the text from this run.
        EXPECT_LT(starting, stopped) << logged;
        EXPECT_THAT(logged, testing::Not(HasSubstr("service failed")));
    }

    Program uninstall((ship / "varkolin-lan.exe").string(), {"uninstall"}, dir.path, env);
    ASSERT_EQ(uninstall.wait(), 0u) << slurp(root / "lan.log");
    EXPECT_THAT(slurp(root / "lan.log"), HasSubstr("uninstalled\n"));
    EXPECT_FALSE(fs::exists(folder));
    // After uninstall, opening by name fails with ERROR_SERVICE_DOES_NOT_EXIST; GetLastError is
    // read straight after the call.
    ServiceHandle gone(::OpenServiceW(manager.get(), L"VarkolinLan", SERVICE_QUERY_STATUS));
    EXPECT_EQ(gone.get(), nullptr);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
}
