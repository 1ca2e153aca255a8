// The LAN control on Windows against the real service under the service manager: installed through `runas`,
// started through the manager, asked over its pipe (whose server is checked against the process the manager
// reports), then stopped and removed again. The service's name and pipe are the machine's, so this runs alone.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/thread_pool.hpp>
#include <varkolin/wide_text.hpp>

#include "lan.hpp"
#include "run_coro.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
using varkolin::desktop::LanSettings;

// The service's test build and the stand-in for wintun.dll, beside this build's test programs.
fs::path built(const char* relative) {
    std::wstring self(MAX_PATH, L'\0');
    self.resize(::GetModuleFileNameW(nullptr, self.data(), MAX_PATH));
    return fs::path(self).parent_path() / relative;
}

// Runs `program` with `argument` and this process's environment; its exit code.
DWORD run(const fs::path& program, const std::string& argument) {
    std::wstring line = L"\"" + program.wstring() + L"\" " + varkolin::widen(argument);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                          &info))
        return ::GetLastError();
    ::WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 1;
    ::GetExitCodeProcess(info.hProcess, &code);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return code;
}

// Asks the service manager to stop the service and waits until it has, within a generous ceiling.
bool stop_service() {
    const SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) return false;
    const SC_HANDLE service = ::OpenServiceW(manager, L"VarkolinLan", SERVICE_STOP | SERVICE_QUERY_STATUS);
    bool stopped = false;
    if (service != nullptr) {
        SERVICE_STATUS status{};
        ::ControlService(service, SERVICE_CONTROL_STOP, &status);
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (!stopped && std::chrono::steady_clock::now() < until) {
            stopped = ::QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_STOPPED;
            if (!stopped) std::this_thread::sleep_for(50ms);
        }
        ::CloseServiceHandle(service);
    }
    ::CloseServiceHandle(manager);
    return stopped;
}

TEST(LanService, InstalledStartedAskedOverItsCheckedPipe) {
    const fs::path dir =
        fs::temp_directory_path() / ("varkolin-lan-control-" + std::to_string(::GetCurrentProcessId()));
    const fs::path ship = dir / "ship";
    const fs::path root = dir / "root";
    fs::create_directories(ship);
    fs::copy_file(built("../lan-service/varkolin-lan-testbuild.exe"), ship / "varkolin-lan.exe");
    fs::copy_file(built("../lan-service/wintun-double/wintun.dll"), ship / "wintun.dll");
    // The install (and its undoing) put the service's folder under `root` instead of Program Files.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"VARKOLIN_LAN_TEST_ROOT", root.wstring().c_str()));

    LanSettings settings = LanSettings::beside(ship / "client.exe");
    settings.installed = root / "Varkolin LAN" / "varkolin-lan.exe";
    settings.start_wait = 60s;
    settings.open_retry = 30s;
    settings.reply_wait = 30s;
    boost::asio::thread_pool pool(1);
    auto ask = [&](const json& request, const LanSettings& s) {
        return varkolin::test::run_coro(lan_request(request, s, pool.get_executor()));
    };

    // Whatever becomes of the test, the service goes before its folder.
    struct Leftover {
        fs::path program;
        fs::path dir;
        ~Leftover() {
            stop_service();
            run(program, "uninstall");
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } leftover{ship / "varkolin-lan.exe", dir};

    auto installed = install_lan_service(settings);
    ASSERT_TRUE(installed) << installed.error().message();
    const auto before = read_lan_setup_status(settings);
    EXPECT_EQ(before["installed"], true);
    EXPECT_EQ(before["running"], false);
    EXPECT_TRUE(before["bundledVersion"].is_string()) << before.dump();
    EXPECT_EQ(before["installedVersion"], before["bundledVersion"]);
    EXPECT_EQ(before["needsUpdate"], false);

    // Stopped, a status is idle without starting it; a start through the manager makes it answer on its pipe.
    auto idle = ask({{"cmd", "status"}}, settings);
    ASSERT_TRUE(idle) << idle.error().message();
    EXPECT_EQ(idle->dump(), R"({"ok":true,"status":{"state":"idle"}})");
    EXPECT_EQ(read_lan_setup_status(settings)["running"], false);
    auto running = ensure_lan_service_running(settings);
    ASSERT_TRUE(running) << running.error().message();
    EXPECT_EQ(read_lan_setup_status(settings)["running"], true);

    for (const char* cmd : {"status", "disconnect"}) {
        auto reply = ask({{"cmd", cmd}}, settings);
        ASSERT_TRUE(reply) << cmd << ": " << reply.error().message();
        EXPECT_EQ((*reply)["ok"], true) << reply->dump();
        // The service's own status, not the client's idle answer.
        EXPECT_TRUE((*reply)["status"].contains("version")) << reply->dump();
    }

    // A pipe of this process while the service runs: its server is not the process the manager names.
    LanSettings rogue = settings;
    rogue.pipe_path = R"(\\.\pipe\varkolin-lan-rogue-)" + std::to_string(::GetCurrentProcessId());
    const HANDLE pipe = ::CreateNamedPipeW(varkolin::widen(rogue.pipe_path).c_str(), PIPE_ACCESS_DUPLEX,
                                           PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << ::GetLastError();
    auto refused = ask({{"cmd", "status"}}, rogue);
    ::CloseHandle(pipe);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "به سرویس LAN وصل نشد: the pipe is not the service's (server process " +
                                             std::to_string(::GetCurrentProcessId()) + ")");

    EXPECT_TRUE(stop_service());
    pool.join();
}

}  // namespace
