// The LAN control's pipe client on Windows against pipe servers of the test's own: one reply line as it came, a
// pipe that is absent or busy, and a pipe whose server is not the service's process; and the service manager's
// answers for a service that does not exist.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/thread_pool.hpp>
#include <varkolin/wide_text.hpp>

#include "lan.hpp"
#include "run_coro.hpp"

namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using varkolin::desktop::LanSettings;

std::string answer_text(const varkolin::Result<json>& r) { return r ? r->dump() : "error: " + r.error().message(); }

// A pipe name no other test uses.
std::string pipe_name() {
    static std::atomic<int> next{0};
    return R"(\\.\pipe\varkolin-lan-test-)" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(next++);
}

// A pipe server of one instance, serving `clients` clients in turn: each sends its request line and gets `reply`
// when there is one, after which the instance is closed or freed for the next; with no reply a client is held
// until it goes. What each client sent is kept.
class PipeServer {
public:
    PipeServer(const std::string& name, std::optional<std::string> reply, int clients = 1)
        : pipe_(::CreateNamedPipeW(varkolin::widen(name).c_str(), PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr)) {
        EXPECT_NE(pipe_, INVALID_HANDLE_VALUE) << ::GetLastError();
        thread_ = std::thread([this, reply = std::move(reply), clients] {
            for (int i = 0; i < clients; ++i) serve(reply, i + 1 == clients);
        });
    }
    ~PipeServer() { finish(); }
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    // Waits until every client was served; `received` is complete afterwards.
    void finish() {
        if (thread_.joinable()) thread_.join();
        if (pipe_ != INVALID_HANDLE_VALUE) ::CloseHandle(pipe_);
        pipe_ = INVALID_HANDLE_VALUE;
    }

    std::vector<std::string> received;

private:
    void serve(const std::optional<std::string>& reply, bool last) {
        // Connected before the server waited for it, or even gone again (no data): a client all the same.
        if (!::ConnectNamedPipe(pipe_, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED &&
            ::GetLastError() != ERROR_NO_DATA)
            return;
        std::string got;
        char c = 0;
        DWORD n = 0;
        bool line = false;
        // One byte at a time up to the line feed; a silent server reads on until the client goes.
        while (::ReadFile(pipe_, &c, 1, &n, nullptr) && n == 1) {
            got.push_back(c);
            if (c == '\n' && reply) {
                line = true;
                break;
            }
        }
        received.push_back(got);
        if (line) {
            DWORD written = 0;
            ::WriteFile(pipe_, reply->data(), static_cast<DWORD>(reply->size()), &written, nullptr);
            ::FlushFileBuffers(pipe_);  // until the client has read it all
        }
        if (last) {
            ::CloseHandle(pipe_);  // the client sees the end of the stream
            pipe_ = INVALID_HANDLE_VALUE;
        } else {
            ::DisconnectNamedPipe(pipe_);
        }
    }

    HANDLE pipe_;
    std::thread thread_;
};

// Settings for a pipe of the test's own whose server is this process, with short waits where a test waits them out.
LanSettings test_settings() {
    LanSettings s;
    s.pipe_path = pipe_name();
    s.service = "VarkolinLanTestNoSuchService";
    s.server_process = ::GetCurrentProcessId();
    s.open_retry = 30s;
    s.reply_wait = 30s;
    return s;
}

TEST(LanPipe, ExchangeReadsOneReplyLineAsItCame) {
    const json status = {{"cmd", "status"}};
    const std::vector<std::pair<std::optional<std::string>, std::string>> table = {
        {"{\"ok\":false,\"error\":\"refused\",\"status\":{\"state\":\"error\"}}\n",
         R"({"ok":false,"error":"refused","status":{"state":"error"}})"},
        {"{\"ok\":true}\nmore", R"({"ok":true})"},
        // The server closes after a reply without its line feed: the end of the stream ends the line.
        {"{\"ok\":true}", R"({"ok":true})"},
        {"\xFF\n", "error: stream did not contain valid UTF-8"},
        {"",
         "error: [json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
         "unexpected end of input; expected '[', '{', or a literal"},
        {std::nullopt, "error: سرویس LAN جواب نداد."},
    };
    for (const auto& [reply, answer] : table) {
        auto settings = test_settings();
        if (!reply) settings.reply_wait = 300ms;  // the silent server holds the connection until the client goes
        PipeServer server(settings.pipe_path, reply);
        const auto start = Clock::now();
        EXPECT_EQ(answer_text(varkolin::test::run_coro(control_request(status, settings))), answer);
        if (!reply) {
            EXPECT_GE(Clock::now() - start, settings.reply_wait);
        }
        server.finish();
        EXPECT_EQ(server.received, std::vector<std::string>{"{\"cmd\":\"status\"}\n"});
    }
}

// Only the service's own process may serve the pipe: a server of any other process gets nothing, the ticket never
// leaves. The process is the one the settings name, or the service's as the service manager reports it (here a
// service that does not exist, so no server can be the service's).
TEST(LanPipe, AServerThatIsNotTheServiceGetsNothing) {
    const std::vector<std::pair<std::optional<std::uint32_t>, std::string>> table = {
        {::GetCurrentProcessId() + 4, "به سرویس LAN وصل نشد: the pipe is not the service's (server process " +
                                          std::to_string(::GetCurrentProcessId()) + ")"},
        {std::nullopt, "به سرویس LAN وصل نشد: the pipe's server cannot be checked: "},
    };
    for (const auto& [expected, answer] : table) {
        auto settings = test_settings();
        settings.server_process = expected;
        PipeServer server(settings.pipe_path, "{\"ok\":true}\n");
        auto r = varkolin::test::run_coro(control_request({{"cmd", "connect"}, {"ticket", "v1.secret"}}, settings));
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().message().starts_with(answer)) << r.error().message();
        server.finish();
        EXPECT_EQ(server.received, std::vector<std::string>{""});
    }
}

TEST(LanPipe, AnAbsentPipeIsRetriedUntilTheDeadlineOrAnsweredIdle) {
    auto settings = test_settings();
    settings.open_retry = 1500ms;
    const auto start = Clock::now();
    auto r = varkolin::test::run_coro(control_request({{"cmd", "connect"}}, settings));
    EXPECT_GE(Clock::now() - start, settings.open_retry);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("به سرویس LAN وصل نشد: ")) << r.error().message();
    EXPECT_TRUE(r.error().message().ends_with("(os error 2)")) << r.error().message();

    // Anything but a connect gives up at once on an absent pipe: the idle reply, not an error after the retries.
    boost::asio::thread_pool pool(1);
    settings.open_retry = 30s;
    for (const json& request : {json{{"cmd", "status"}}, json{{"cmd", "disconnect"}}}) {
        auto idle = varkolin::test::run_coro(lan_request(request, settings, pool.get_executor()));
        EXPECT_EQ(answer_text(idle), R"({"ok":true,"status":{"state":"idle"}})") << request.dump();
    }
    pool.join();
}

// A client that holds the pipe's one instance.
HANDLE occupy(const std::string& name) {
    return ::CreateFileW(varkolin::widen(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
}

TEST(LanPipe, ABusyPipeIsWaitedForUntilTheDeadline) {
    auto settings = test_settings();
    settings.open_retry = 1500ms;
    PipeServer server(settings.pipe_path, "{\"ok\":true}\n");
    const HANDLE first = occupy(settings.pipe_path);
    ASSERT_NE(first, INVALID_HANDLE_VALUE) << ::GetLastError();
    const auto start = Clock::now();
    // Busy is waited for even where an absent pipe is given up at once.
    boost::asio::thread_pool pool(1);
    auto r = varkolin::test::run_coro(lan_request({{"cmd", "status"}}, settings, pool.get_executor()));
    pool.join();
    EXPECT_GE(Clock::now() - start, settings.open_retry);
    EXPECT_TRUE(answer_text(r).starts_with("error: به سرویس LAN وصل نشد: ")) << answer_text(r);
    EXPECT_TRUE(answer_text(r).ends_with("(os error 231)")) << answer_text(r);
    ::CloseHandle(first);
    server.finish();
    EXPECT_EQ(server.received, std::vector<std::string>{""});
}

TEST(LanPipe, ABusyPipeIsReachedOnceItsInstanceIsFree) {
    auto settings = test_settings();
    PipeServer server(settings.pipe_path, "{\"ok\":true}\n", 2);
    const HANDLE first = occupy(settings.pipe_path);
    ASSERT_NE(first, INVALID_HANDLE_VALUE) << ::GetLastError();
    std::optional<varkolin::Result<json>> r;
    std::thread request([&] { r.emplace(varkolin::test::run_coro(control_request({{"cmd", "status"}}, settings))); });
    // The first client goes a little later, most likely while the request waits; the outcome is the same either way.
    std::this_thread::sleep_for(300ms);
    ::CloseHandle(first);
    request.join();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(answer_text(*r), R"({"ok":true})");
    server.finish();
    EXPECT_EQ(server.received, (std::vector<std::string>{"", "{\"cmd\":\"status\"}\n"}));
}

// A service the service manager does not know: not installed, nothing runs, a connect is answered "not_installed".
TEST(LanPipe, AnUnknownServiceIsNotInstalled) {
    auto settings = test_settings();
    const auto status = read_lan_setup_status(settings);
    EXPECT_EQ(status.dump(), R"({"supported":true,"installed":false,"running":false,"bundledVersion":null,)"
                             R"("installedVersion":null,"needsUpdate":false})");
    auto running = ensure_lan_service_running(settings);
    ASSERT_FALSE(running);
    EXPECT_EQ(running.error().message(), "not_installed");
}

}  // namespace
