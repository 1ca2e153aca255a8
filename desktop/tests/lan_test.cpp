// LAN service control: the version test and install against programs of the test's own (a temporary folder
// stands in for the client's and the installed folders, with its own systemctl and pkexec), and the socket
// exchange against the real varkolin-lan and against servers of the test's own.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <thread>

#include <boost/asio/thread_pool.hpp>

#include "child.hpp"
#include "fake_app.hpp"
#include "lan.hpp"
#include "run_coro.hpp"
#include "standin.hpp"

using namespace varkolin::desktop;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& p, const std::string& text, bool executable = false) {
    fs::create_directories(p.parent_path());
    {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << text;
    }
    if (executable) fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// A temporary world: the client's folder with its bundled program, the installed folder, and systemctl and
// pkexec that keep their state in files.
class LanWorld : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        dir = fs::temp_directory_path() / ("vk-desk-lan-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(dir);
        settings.bundled = dir / "client" / "varkolin-lan";
        settings.installed = dir / "opt" / "varkolin-lan";
        settings.systemctl = dir / "bin" / "systemctl";
        settings.pkexec = dir / "bin" / "pkexec";
        settings.socket_path = (dir / "lan.sock").string();
        settings.service_uid = getuid();
        // Waits long enough for a busy machine; a test of a wait running out shortens its own.
        settings.start_wait = 10s;
        settings.poll = 20ms;
        settings.open_retry = 5s;
        settings.reply_wait = 10s;
        settings.version_wait = 10s;
        const std::string d = dir.string();
        // show: the unit's state from files; start: runs start.sh when present, then the unit is active.
        write_file(settings.systemctl, "#!/bin/sh\nd=" + d + "\necho \"$@\" >> $d/systemctl.log\n" + R"sh(
case "$1" in
  show)
    if [ -f $d/unit-state ]; then echo LoadState=loaded; echo "ActiveState=$(cat $d/unit-state)"
    else echo LoadState=not-found; echo ActiveState=inactive; fi ;;
  start)
    if [ -f $d/start-fails ]; then echo "Job for varkolin-lan.service failed." >&2; exit 1; fi
    [ -f $d/start.sh ] && sh $d/start.sh
    echo active > $d/unit-state ;;
  *) exit 1 ;;
esac
)sh",
                   true);
        // pkexec: notes its arguments; exits with pkexec-exit when present, else runs the program.
        write_file(settings.pkexec, "#!/bin/sh\nd=" + d + "\necho \"$@\" > $d/pkexec.args\n" + R"sh(
[ -f $d/pkexec-exit ] && exit $(cat $d/pkexec-exit)
exec "$@"
)sh",
                   true);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // A varkolin-lan that prints `out` for `version` and exits with `code` for anything else.
    void program(const fs::path& where, const std::string& out, int code = 0) {
        write_file(where,
                   "#!/bin/sh\necho run >> " + where.string() + ".runs\n[ \"$1\" = version ] && { printf '" + out +
                       "'; exit " + std::to_string(code) + "; }\nexit " + std::to_string(code) + "\n",
                   true);
    }
    void unit(const std::string& state) { write_file(dir / "unit-state", state + "\n"); }
    std::string systemctl_calls() { return slurp(dir / "systemctl.log"); }

    fs::path dir;
    LanSettings settings;
};

TEST_F(LanWorld, SetupStatusComparesVersionTextsAndAsksOnlyWhatItNeeds) {
    struct Case {
        const char* name;
        std::optional<std::string> bundled;    // printf text; none: no file
        std::optional<std::string> installed;  // the installed program's text
        std::optional<std::string> state;      // none: no unit
        std::string expect;
    };
    const std::vector<Case> cases = {
        {"equal", "0.2.0\\n", "0.2.0\\n", "active",
         R"({"supported":true,"installed":true,"running":true,"bundledVersion":"0.2.0","installedVersion":"0.2.0","needsUpdate":false})"},
        {"installed older, stopped", "0.2.1", "0.2.0", "inactive",
         R"({"supported":true,"installed":true,"running":false,"bundledVersion":"0.2.1","installedVersion":"0.2.0","needsUpdate":true})"},
        {"installed newer", "0.1.9", "0.2.0", "failed",
         R"({"supported":true,"installed":true,"running":false,"bundledVersion":"0.1.9","installedVersion":"0.2.0","needsUpdate":true})"},
        {"starting", "0.2.0\\n\\n\\n", "  0.2.0 \\r\\n", "activating",
         R"({"supported":true,"installed":true,"running":false,"bundledVersion":"0.2.0","installedVersion":"0.2.0","needsUpdate":false})"},
        {"bundled missing", std::nullopt, "0.2.0", "active",
         R"({"supported":true,"installed":true,"running":true,"bundledVersion":null,"installedVersion":"0.2.0","needsUpdate":false})"},
        {"not installed", "0.2.0", "0.1.0", std::nullopt,
         R"({"supported":true,"installed":false,"running":false,"bundledVersion":"0.2.0","installedVersion":null,"needsUpdate":false})"},
        {"not UTF-8", "0.2\\377", "0.2.0", "active",
         R"({"supported":true,"installed":true,"running":true,"bundledVersion":"0.2�","installedVersion":"0.2.0","needsUpdate":true})"},
    };
    for (const auto& c : cases) {
        fs::remove(settings.bundled);
        fs::remove(dir / "unit-state");
        fs::remove(settings.installed.string() + ".runs");
        if (c.bundled) program(settings.bundled, *c.bundled);
        if (c.installed) program(settings.installed, *c.installed);
        if (c.state) unit(*c.state);
        EXPECT_EQ(read_lan_setup_status(settings).dump(), c.expect) << c.name;
        // The installed copy is run only when the unit exists.
        EXPECT_EQ(fs::exists(settings.installed.string() + ".runs"), c.state.has_value()) << c.name;
    }
}

TEST_F(LanWorld, VersionTestFailuresGiveNoVersion) {
    program(settings.bundled, "0.2.0", 1);
    EXPECT_EQ(service_program_version(settings.bundled, 1s), std::nullopt);
    write_file(settings.bundled, "#!/bin/sh\nsleep 5\n", true);
    const auto start = Clock::now();
    EXPECT_EQ(service_program_version(settings.bundled, 300ms), std::nullopt);
    EXPECT_LT(Clock::now() - start, 2s);
    write_file(settings.bundled, "0.2.0\n");  // not executable
    EXPECT_EQ(service_program_version(settings.bundled, 1s), std::nullopt);
    EXPECT_EQ(service_program_version(dir / "none", 1s), std::nullopt);
    // Only standard output counts.
    write_file(settings.bundled, "#!/bin/sh\necho noise >&2\necho 0.2.0\n", true);
    EXPECT_EQ(service_program_version(settings.bundled, 1s), "0.2.0");
}

TEST_F(LanWorld, InstallRunsTheBundledProgramThroughPkexec) {
    EXPECT_EQ(install_lan_service(settings).error().message(),
              "فایل سرویس LAN کنار برنامه پیدا نشد؛ اپ رو دوباره نصب کن.");
    EXPECT_FALSE(fs::exists(dir / "pkexec.args"));

    program(settings.bundled, "0.2.0", 0);
    EXPECT_TRUE(install_lan_service(settings));
    EXPECT_EQ(slurp(dir / "pkexec.args"), settings.bundled.string() + " install\n");

    struct Case {
        int pkexec_exit;  // -1: pkexec runs the program, which exits 3
        std::string text;
    };
    for (const auto& c : std::vector<Case>{
             {126, "cancelled"},
             {127, "نصب شروع نشد: pkexec refused (exit 127)"},
             {-1, "نصب سرویس LAN ناموفق بود (جزئیات: /var/log/varkolin/lan.log)."},
         }) {
        fs::remove(dir / "pkexec-exit");
        program(settings.bundled, "0.2.0", c.pkexec_exit < 0 ? 3 : 0);
        if (c.pkexec_exit >= 0) write_file(dir / "pkexec-exit", std::to_string(c.pkexec_exit));
        auto r = install_lan_service(settings);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message(), c.text);
    }
    settings.pkexec = dir / "no-pkexec";
    EXPECT_EQ(install_lan_service(settings).error().message(), "نصب شروع نشد: No such file or directory (os error 2)");
}

// The pkexec prompt waits for the player without a bound: while it is open, the LAN status requests the page
// makes every few seconds still answer at once, the quit's disconnect still goes out, and closing the program ends
// the waiting pkexec.
TEST_F(LanWorld, AnOpenInstallPromptHoldsBackNeitherStatusRequestsNorTheQuit) {
    program(settings.bundled, "0.2.0", 0);
    // A prompt left open: pkexec waits until it is ended.
    write_file(settings.pkexec, "#!/bin/sh\necho $$ > " + (dir / "pkexec.pid").string() + "\nexec sleep 600\n", true);
    FakeApp app(dir / "config");
    app.lan = settings;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work(app.io.get_executor());
    std::thread runtime([&] { app.io.run(); });

    std::promise<Answer> installed;
    ASSERT_TRUE(
        invoke_handler(app, "lan_install", json::object(), [&](Answer a) { installed.set_value(std::move(a)); }));
    for (int i = 0; i < 200 && !fs::exists(dir / "pkexec.pid"); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(dir / "pkexec.pid")) << "the prompt never opened";

    for (int i = 0; i < 3; ++i) {
        std::promise<Answer> status;
        const auto asked = Clock::now();
        ASSERT_TRUE(invoke_handler(app, "lan_request", {{"request", {{"cmd", "status"}}}},
                                   [&](Answer a) { status.set_value(std::move(a)); }));
        auto answer = status.get_future();
        ASSERT_EQ(answer.wait_for(5s), std::future_status::ready) << "a status request waited behind the prompt";
        EXPECT_EQ(answer.get().value().dump(), R"({"ok":true,"status":{"state":"idle"}})");
        EXPECT_LT(Clock::now() - asked, 5s);  // the prompt stays open for 600 s
    }
    // The quit's disconnect is not held back either.
    const auto quit_at = Clock::now();
    unit("active");
    varkolin::test::run_coro(disconnect_lan_on_quit(settings, 20s));
    EXPECT_LT(Clock::now() - quit_at, 5s);  // well within the quit's own limit

    // Closing ends the waiting pkexec; the install answers "cancelled".
    auto done = installed.get_future();
    EXPECT_EQ(done.wait_for(100ms), std::future_status::timeout);
    app.closing_ = true;
    ASSERT_EQ(done.wait_for(3s), std::future_status::ready) << "pkexec was not ended";
    EXPECT_EQ(done.get().error().message(), "cancelled");
    const pid_t pid = std::stoi(slurp(dir / "pkexec.pid"));
    EXPECT_NE(::kill(pid, 0), 0) << "pkexec still runs";

    work.reset();
    runtime.join();
}

TEST_F(LanWorld, ServiceStartFollowsTheUnitState) {
    // No unit: a connect is refused at once, nothing is started.
    EXPECT_EQ(ensure_lan_service_running(settings).error().message(), "not_installed");
    // Running: nothing to do.
    unit("active");
    EXPECT_TRUE(ensure_lan_service_running(settings));
    EXPECT_EQ(systemctl_calls().find("start"), std::string::npos);
    // Stopped: started without waiting for the job, then seen running.
    unit("inactive");
    EXPECT_TRUE(ensure_lan_service_running(settings));
    EXPECT_NE(systemctl_calls().find("start --no-block -- varkolin-lan.service"), std::string::npos);
    // Stopping: no start request; the wait runs out.
    fs::remove(dir / "systemctl.log");
    unit("deactivating");
    settings.start_wait = 400ms;
    const auto start = Clock::now();
    EXPECT_EQ(ensure_lan_service_running(settings).error().message(), "سرویس LAN بهموقع روشن نشد.");
    EXPECT_GE(Clock::now() - start, settings.start_wait);
    EXPECT_EQ(systemctl_calls().find("start"), std::string::npos);
    // A failed start request carries systemctl's words.
    unit("failed");
    write_file(dir / "start-fails", "");
    EXPECT_EQ(ensure_lan_service_running(settings).error().message(),
              "سرویس LAN روشن نشد: Job for varkolin-lan.service failed. (systemctl exit 1)");
}

// A server on the test's socket path that reads one line and answers `reply` (none: stays silent).
class LineServer {
public:
    LineServer(const std::string& path, std::optional<std::string> reply) : reply_(std::move(reply)) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        ::unlink(path.c_str());
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd_, 4);
        thread_ = std::thread([this] {
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            char buf[4096];
            while (received.find('\n') == std::string::npos) {
                const ssize_t n = read(c, buf, sizeof buf);
                if (n <= 0) break;
                received.append(buf, static_cast<std::size_t>(n));
            }
            if (reply_) (void)!send(c, reply_->data(), reply_->size(), MSG_NOSIGNAL);
            if (!reply_) std::this_thread::sleep_for(1s);
            close(c);
        });
    }
    ~LineServer() { finish(); }
    // Stops listening and waits for the one connection's end.
    void finish() {
        if (fd_ < 0) return;
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        fd_ = -1;
        thread_.join();
    }
    std::string received;

private:
    std::optional<std::string> reply_;
    int fd_ = -1;
    std::thread thread_;
};

std::string answer_text(const varkolin::Result<json>& r) { return r ? r->dump() : "error: " + r.error().message(); }

TEST_F(LanWorld, ExchangeReadsOneReplyLineAsItCame) {
    const json status = {{"cmd", "status"}};
    const std::vector<std::pair<std::optional<std::string>, std::string>> table = {
        // A refusal is no failure here: it goes to the interface unchanged.
        {"{\"ok\":false,\"error\":\"refused\",\"status\":{\"state\":\"error\"}}\n",
         R"({"ok":false,"error":"refused","status":{"state":"error"}})"},
        {"{\"ok\":true}\nmore", R"({"ok":true})"},
        {"\xFF\n", "error: stream did not contain valid UTF-8"},
        {"",
         "error: [json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
         "unexpected end of input; expected '[', '{', or a literal"},
        {"{bad\n",
         "error: [json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing object "
         "key - invalid literal; last read: '{b'; expected string literal"},
        {std::nullopt, "error: سرویس LAN جواب نداد."},
    };
    for (const auto& [reply, answer] : table) {
        settings.reply_wait = reply ? 10s : 300ms;  // the silent server holds the connection for a second
        LineServer server(settings.socket_path, reply);
        const auto start = Clock::now();
        EXPECT_EQ(answer_text(varkolin::test::run_coro(pipe_request(status, settings))), answer);
        if (!reply) {
            EXPECT_GE(Clock::now() - start, settings.reply_wait);
        }
        EXPECT_EQ(server.received, "{\"cmd\":\"status\"}\n");
    }
}

TEST_F(LanWorld, TheSocketMustBelongToTheService) {
    settings.service_uid = getuid() + 1;
    LineServer server(settings.socket_path, "{\"ok\":true}\n");
    auto r = varkolin::test::run_coro(pipe_request({{"cmd", "connect"}, {"ticket", "v1.secret"}}, settings));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("به سرویس LAN وصل نشد: the socket is not the service's"))
        << r.error().message();
    // Nothing was sent: the ticket never left.
    server.finish();
    EXPECT_EQ(server.received, "");
}

TEST_F(LanWorld, MissingSocketIsRetriedUntilTheDeadline) {
    settings.open_retry = 1500ms;
    const auto start = Clock::now();
    auto r = varkolin::test::run_coro(pipe_request({{"cmd", "status"}}, settings));
    EXPECT_EQ(answer_text(r), "error: به سرویس LAN وصل نشد: No such file or directory (os error 2)");
    EXPECT_GE(Clock::now() - start, settings.open_retry);
    EXPECT_LT(Clock::now() - start, settings.open_retry + 10s);  // given up, not retrying on
}

TEST_F(LanWorld, RequestsOtherThanConnectAreAnsweredIdleWhileTheServiceIsDown) {
    boost::asio::thread_pool pool(1);
    for (auto state : {std::optional<std::string>(), std::optional<std::string>("inactive")}) {
        fs::remove(dir / "unit-state");
        if (state) unit(*state);
        for (const json& request : {json{{"cmd", "status"}}, json{{"cmd", "disconnect"}}, json{{"cmd", "refresh"}},
                                    json("connect"), json{{"nothing", 1}}}) {
            auto r = varkolin::test::run_coro(lan_request(request, settings, pool.get_executor()));
            EXPECT_EQ(answer_text(r), R"({"ok":true,"status":{"state":"idle"}})") << request.dump();
        }
    }
    EXPECT_EQ(systemctl_calls().find("start"), std::string::npos);
    pool.join();
}

// The page asks for the status every few seconds: that costs one connection attempt and never a process. Whatever
// systemd would say, only the channel decides: nothing listening is idle, a listener is asked, a listener that is
// not the service gets nothing.
TEST_F(LanWorld, StatusTriesTheChannelAndRunsNoProgram) {
    boost::asio::thread_pool pool(1);
    const json status = {{"cmd", "status"}};
    auto ask = [&] {
        return answer_text(varkolin::test::run_coro(lan_request(status, settings, pool.get_executor())));
    };
    const std::string idle = R"({"ok":true,"status":{"state":"idle"}})";
    for (auto state :
         {std::optional<std::string>(), std::optional<std::string>("active"), std::optional<std::string>("inactive")}) {
        fs::remove(dir / "unit-state");
        if (state) unit(*state);
        const auto start = Clock::now();
        EXPECT_EQ(ask(), idle) << state.value_or("no unit");
        EXPECT_LT(Clock::now() - start, settings.open_retry) << "nothing listens: no retries";
    }
    {
        // A socket file left by a service that ended: connections are refused, which is idle too.
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, settings.socket_path.c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        close(fd);
        ASSERT_TRUE(fs::exists(settings.socket_path));
        const auto start = Clock::now();
        EXPECT_EQ(ask(), idle);
        EXPECT_LT(Clock::now() - start, settings.open_retry);
    }
    {
        // The service listens (systemd knows nothing of it here): the status is its.
        unit("inactive");
        LineServer server(settings.socket_path, "{\"ok\":true,\"status\":{\"state\":\"connected\"}}\n");
        EXPECT_EQ(ask(), R"({"ok":true,"status":{"state":"connected"}})");
        server.finish();
        EXPECT_EQ(server.received, "{\"cmd\":\"status\"}\n");
    }
    {
        // A listener that is not the service: an error, and the request never left.
        settings.service_uid = getuid() + 1;
        LineServer stranger(settings.socket_path, "{\"ok\":true}\n");
        const std::string answer = ask();
        EXPECT_TRUE(answer.starts_with("error: به سرویس LAN وصل نشد: the socket is not the service's")) << answer;
        stranger.finish();
        EXPECT_EQ(stranger.received, "");
    }
    EXPECT_FALSE(fs::exists(dir / "systemctl.log")) << systemctl_calls();
    pool.join();
}

// Starting the service asks systemd for the unit's state once, then starts it only when stopped.
TEST_F(LanWorld, ConnectAsksSystemdForTheStateOnce) {
    const std::string show = "show --property=LoadState,ActiveState -- varkolin-lan.service\n";
    const std::string start = "start --no-block -- varkolin-lan.service\n";
    struct Case {
        std::optional<std::string> state;
        std::string calls;  // systemctl's arguments, one run a line
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {std::nullopt, show, "not_installed"},
        {"active", show, "ok"},
        {"inactive", show + start + show, "ok"},  // the fake's start leaves the unit active at once
        {"failed", show + start + show, "ok"},
    };
    for (const auto& c : cases) {
        fs::remove(dir / "systemctl.log");
        fs::remove(dir / "unit-state");
        if (c.state) unit(*c.state);
        const auto r = ensure_lan_service_running(settings);
        EXPECT_EQ(r ? "ok" : r.error().message(), c.outcome) << c.state.value_or("no unit");
        EXPECT_EQ(systemctl_calls(), c.calls) << c.state.value_or("no unit");
    }
}

TEST_F(LanWorld, QuitAsksARunningServiceToDisconnectWithinTheLimit) {
    // A stopped service has nothing listening on its socket: no socket file, or one left behind by a service that
    // ended. Either way the quit neither waits for it nor starts it: nothing is run, and it ends well within the
    // limit (the channel's own wait for a starting service would be 25 s).
    settings.open_retry = 25s;
    settings.reply_wait = 25s;
    unit("inactive");
    for (const bool stale_socket : {false, true}) {
        if (stale_socket) {
            LineServer ended(settings.socket_path, std::nullopt);
            ended.finish();  // closed, its file left in place
            ASSERT_TRUE(fs::exists(settings.socket_path));
        }
        const auto start = Clock::now();
        varkolin::test::run_coro(disconnect_lan_on_quit(settings, 20s));
        EXPECT_LT(Clock::now() - start, 5s) << "stale socket: " << stale_socket;  // well within the limit
        EXPECT_EQ(systemctl_calls(), "") << "stale socket: " << stale_socket;
        EXPECT_EQ(slurp(dir / "unit-state"), "inactive\n") << "stale socket: " << stale_socket;
    }
    // Running and answering: it gets the disconnect.
    unit("active");
    {
        LineServer server(settings.socket_path, "{\"ok\":true}\n");
        varkolin::test::run_coro(disconnect_lan_on_quit(settings, 2s));
        server.finish();
        EXPECT_EQ(server.received, "{\"cmd\":\"disconnect\"}\n");
    }
    // Running but silent: the request goes out and the quit goes on after the limit.
    LineServer silent(settings.socket_path, std::nullopt);
    const auto start = Clock::now();
    varkolin::test::run_coro(disconnect_lan_on_quit(settings, 200ms));
    EXPECT_GE(Clock::now() - start, 200ms);
    EXPECT_LT(Clock::now() - start, 5s);
    silent.finish();
    EXPECT_EQ(silent.received, "{\"cmd\":\"disconnect\"}\n");
    // Not once was the unit's state asked or a start run: the quit decides by the socket alone.
    EXPECT_EQ(systemctl_calls(), "");
}

// The real service in a network namespace of the test's own (it makes its TUN device there on connect); its
// socket, a file, is reachable from here. Needs root, as the service does.
class RealService : public LanWorld {
protected:
    void SetUp() override {
        if (getuid() != 0) GTEST_SKIP() << "the LAN service needs root";
        LanWorld::SetUp();
        ns = "vk-desk-" + std::to_string(getpid());
        ASSERT_EQ(
            std::system(("/usr/sbin/ip netns add " + ns + " && /usr/sbin/ip -n " + ns + " link set lo up").c_str()), 0);
        settings.service_uid = 0;
        settings.open_retry = 3s;
        settings.reply_wait = 15s;
        settings.start_wait = 2s;
        // The unit's start launches the service after a pause, so the socket is absent at first.
        write_file(dir / "start.sh", "(sleep 0.3; VARKOLIN_LAN_PIPE=" + settings.socket_path +
                                         " exec /usr/sbin/ip netns exec " + ns +
                                         " " LAN_SERVICE_BINARY " run </dev/null >" + (dir / "service.log").string() +
                                         " 2>&1) &\necho $! > " + (dir / "service.pid").string() + "\n");
    }
    void TearDown() override {
        if (fs::exists(dir / "service.pid")) {
            const pid_t pid = std::stoi(slurp(dir / "service.pid"));
            kill(pid, SIGTERM);
            for (int i = 0; i < 100 && kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(20ms);
            kill(pid, SIGKILL);
        }
        if (!ns.empty()) (void)std::system(("/usr/sbin/ip netns delete " + ns + " 2>/dev/null").c_str());
        LanWorld::TearDown();
    }
    // Polls the service's status until `done` holds or the limit passes; the last status.
    json status_until(const std::function<bool(const json&)>& done, boost::asio::thread_pool& pool,
                      std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        json last;
        do {
            auto s = varkolin::test::run_coro(lan_request({{"cmd", "status"}}, settings, pool.get_executor()));
            last = s ? *s : json(answer_text(s));
            if (s && done((*s)["status"])) break;
            std::this_thread::sleep_for(50ms);
        } while (Clock::now() < end);
        return last;
    }
    std::string ns;
};

TEST_F(RealService, ConnectStartsTheServiceAndTheRepliesComeBackAsTheyCame) {
    boost::asio::thread_pool pool(1);
    varkolin::test::Standin standin;
    ASSERT_TRUE(standin.up());
    unit("inactive");
    // While the unit is stopped a status is answered here, and nothing is started.
    auto idle = varkolin::test::run_coro(lan_request({{"cmd", "status"}}, settings, pool.get_executor()));
    EXPECT_EQ(answer_text(idle), R"({"ok":true,"status":{"state":"idle"}})");
    EXPECT_FALSE(fs::exists(dir / "service.pid"));

    // A member's ticket for the LAN lobby 101, with a lobby key the service refuses: the connect starts the
    // unit, waits for the socket to appear, and hands the refusal back unchanged.
    auto [code, ticket] =
        standin.call(boost::beast::http::verb::post, "/api/posts/101/lan/ticket", json::object(), standin.token(2));
    ASSERT_EQ(code, 200u) << ticket.dump();
    const auto& t = ticket["data"];
    json connect = {{"cmd", "connect"},      {"lobbyId", 101},         {"address", t["address"]},
                    {"ticket", t["ticket"]}, {"lobbyKey", "c2hvcnQ="}, {"relay", {{"udp", t["relay"]["udp"]}}}};
    const auto start = Clock::now();
    auto r = varkolin::test::run_coro(lan_request(connect, settings, pool.get_executor()));
    ASSERT_TRUE(r) << r.error().message() << "\n" << slurp(dir / "service.log");
    EXPECT_GE(Clock::now() - start, 300ms);  // the socket came later than the start request
    EXPECT_NE(systemctl_calls().find("start --no-block -- varkolin-lan.service"), std::string::npos);
    EXPECT_EQ((*r)["ok"], false) << r->dump();
    EXPECT_TRUE((*r)["error"].is_string()) << r->dump();
    EXPECT_EQ((*r)["status"]["state"], "idle") << r->dump();

    // The unit runs now: a status goes to the service, which answers with its version.
    auto s = varkolin::test::run_coro(lan_request({{"cmd", "status"}}, settings, pool.get_executor()));
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_EQ((*s)["ok"], true) << s->dump();
    EXPECT_EQ((*s)["status"]["version"], "0.2.0") << s->dump();
    pool.join();
}

TEST_F(RealService, ConnectsThroughTheRelayAndDisconnects) {
    boost::asio::thread_pool pool(1);
    unit("inactive");
    // The stand-in runs in the service's namespace: the relay the ticket names, 127.0.0.1, is the service's own
    // loopback there.
    varkolin::test::Standin standin(ns);
    ASSERT_TRUE(standin.up());
    auto [code, ticket] =
        standin.call(boost::beast::http::verb::post, "/api/posts/101/lan/ticket", json::object(), standin.token(2));
    ASSERT_EQ(code, 200u) << ticket.dump();
    const auto& t = ticket["data"];
    ASSERT_TRUE(t["relay"]["udp"].is_object()) << ticket.dump();
    // The connect as the interface builds it from the ticket, but for the relay's WebSocket: the stand-in names
    // it wss://localhost:<port>, which the service takes only on the service's own host, so the UDP endpoint
    // alone is handed on.
    const json connect = {{"cmd", "connect"},          {"lobbyId", 101},
                          {"address", t["address"]},   {"ticket", t["ticket"]},
                          {"lobbyKey", t["lobbyKey"]}, {"relay", {{"udp", t["relay"]["udp"]}}}};
    auto r = varkolin::test::run_coro(lan_request(connect, settings, pool.get_executor()));
    ASSERT_TRUE(r) << r.error().message() << "\n" << slurp(dir / "service.log");
    EXPECT_EQ((*r)["ok"], true) << r->dump();
    const json& first = (*r)["status"]["state"];
    EXPECT_TRUE(first == "connecting" || first == "connected") << r->dump();
    EXPECT_EQ((*r)["status"]["lobbyId"], 101) << r->dump();
    EXPECT_EQ((*r)["status"]["address"], t["address"]) << r->dump();

    // The relay link comes up over UDP, and the relay holds the member.
    const json up = status_until([](const json& s) { return s["state"] == "connected"; }, pool, 8s);
    EXPECT_EQ(up["ok"], true) << up.dump();
    EXPECT_EQ(up["status"]["state"], "connected") << up.dump() << "\n" << slurp(dir / "service.log");
    EXPECT_EQ(up["status"]["transport"], "udp") << up.dump();
    EXPECT_EQ(up["status"]["address"], t["address"]) << up.dump();
    const json members = standin.call(boost::beast::http::verb::get, "/__test/relay").second["data"]["members"];
    ASSERT_EQ(members.size(), 1u) << members.dump();
    EXPECT_EQ(members[0]["lobbyId"], 101);
    EXPECT_EQ(members[0]["userId"], 2);
    EXPECT_EQ(members[0]["transport"], "udp");

    auto d = varkolin::test::run_coro(lan_request({{"cmd", "disconnect"}}, settings, pool.get_executor()));
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_EQ((*d)["ok"], true) << d->dump();
    EXPECT_EQ((*d)["status"]["state"], "idle") << d->dump();
    EXPECT_EQ((*d)["status"]["transport"], nullptr) << d->dump();
    auto after = varkolin::test::run_coro(lan_request({{"cmd", "status"}}, settings, pool.get_executor()));
    EXPECT_EQ(after ? (*after)["status"]["state"] : json(answer_text(after)), "idle");
    // The service said goodbye: the relay no longer holds the member.
    EXPECT_EQ(standin.call(boost::beast::http::verb::get, "/__test/relay").second["data"]["members"], json::array());
    pool.join();
}

}  // namespace
