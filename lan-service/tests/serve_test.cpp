// The serve loop in this process, with a device and a relay of the test's own, so a lobby connection can run.
#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <grp.h>
#include <poll.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "process_harness.hpp"
#include "serve.hpp"
#include "varkolin/use_tuple.hpp"

using namespace varkolin;
using namespace varkolin::lan;
using namespace harness;

namespace {

using varkolin::use_tuple;
std::atomic<int> relay_stops{0};

class FakeDevice final : public PacketDevice {
public:
    Result<void> start(std::uint8_t) override { return {}; }
    void write(std::span<const std::uint8_t>) override {}
};

// Comes up at once and runs until told to stop.
asio::awaitable<void> fake_relay(RelayParams, std::shared_ptr<CommandChannel> commands,
                                 std::shared_ptr<EventChannel> events) {
    co_await events->async_send(boost::system::error_code{}, event::Up{Transport::Udp, 2}, use_tuple);
    for (;;) {
        auto [ec, cmd] = co_await commands->async_receive(use_tuple);
        if (ec) co_return;
        if (std::holds_alternative<command::Stop>(cmd)) {
            ++relay_stops;
            co_return;
        }
    }
}

const std::string kConnect =
    R"({"cmd":"connect","lobbyId":5,"address":"10.77.0.2","ticket":"v1.t",)"
    R"("lobbyKey":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=","relay":{"udp":{"host":"127.0.0.1","port":9000}}})";

// A process of another local user: it takes `uid` as its user and group before it touches the socket, so the
// service sees that user at the other end (needs root). It runs `body` and ends with its result as exit code.
class AsUser {
public:
    AsUser(uid_t uid, const std::function<int()>& body) {
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(90);
            ::_exit(body());
        }
    }
    ~AsUser() {
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            (void)wait();
        }
    }
    AsUser(const AsUser&) = delete;
    AsUser& operator=(const AsUser&) = delete;
    int wait() {
        int status = 0;
        waited_ = ::waitpid(pid_, &status, 0) == pid_;
        return waited_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    bool waited_ = false;
};

// Two ends of a pipe, for a child to report to the test.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    void put(const std::string& text) const {
        const std::uint32_t n = static_cast<std::uint32_t>(text.size());
        if (::write(fds[1], &n, sizeof n) != sizeof n || ::write(fds[1], text.data(), n) != static_cast<ssize_t>(n))
            ::_exit(91);
    }
    std::optional<std::string> get(std::chrono::milliseconds patience = 30000ms) const {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(patience.count())) != 1) return std::nullopt;
        std::uint32_t n = 0;
        if (::read(fds[0], &n, sizeof n) != sizeof n) return std::nullopt;
        std::string text(n, '\0');
        for (std::size_t got = 0; got < n;) {
            const ssize_t r = ::read(fds[0], text.data() + got, n - got);
            if (r <= 0) return std::nullopt;
            got += static_cast<std::size_t>(r);
        }
        return text;
    }
};

// The reply to one request line that the local user `uid` sends on a fresh connection.
std::string ask_as(const fs::path& socket, uid_t uid, const std::string& line) {
    Pipe reply;
    AsUser child(uid, [&] {
        Client c(socket);
        reply.put(c.send(line + "\n") ? c.line(30000ms).value_or("<no reply>") : "<not sent>");
        return 0;
    });
    auto out = reply.get();
    EXPECT_EQ(child.wait(), 0);
    return out.value_or("<no report>");
}

class ServeLoop : public testing::Test {
protected:
    // What a test changes of the service's settings before it starts.
    virtual void configure(ServeOptions&) {}

    void SetUp() override {
        relay_stops = 0;
        LanEngine::Options options;
        options.relay = fake_relay;
        options.loopback_relays = varkolin::LoopbackRelays::Allowed;
        engine_ =
            LanEngine::create(std::make_shared<FakeDevice>(), ioc_.get_executor(), blocking_.get_executor(), options);
        ServeOptions serve;
        serve.socket_path = socket_.string();
        serve.idle = {std::chrono::milliseconds(50), 1};
        configure(serve);
        asio::co_spawn(asio::make_strand(ioc_), serve_loop(engine_, stop_, serve, ioc_.get_executor()),
                       [this](std::exception_ptr, Result<void> r) {
                           ok_ = r.ok();
                           done_ = true;
                       });
        for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { ioc_.run(); });
        ASSERT_TRUE(Client(socket_).connected());
    }
    void TearDown() override {
        stop_.fire();
        wait_done(5000ms);
        ioc_.stop();
        for (auto& t : threads_) t.join();
    }
    bool wait_done(std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (!done_ && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
        return done_;
    }
    std::string ask(const std::string& line) {
        Client c(socket_);
        c.send(line + "\n");
        return c.line().value_or("<no reply>");
    }

    TempDir dir_;
    fs::path socket_ = dir_.path / "lan.sock";
    asio::io_context ioc_{2};
    asio::thread_pool blocking_{1};  // goes before the run time its jobs end into
    StopSignal stop_{ioc_.get_executor()};
    std::shared_ptr<LanEngine> engine_;
    std::vector<std::thread> threads_;
    std::atomic<bool> done_{false}, ok_{false};
};

}  // namespace

TEST_F(ServeLoop, RunningLobbyConnectionHoldsOffTheIdleStop) {
    EXPECT_NE(ask(kConnect).find(R"("state":"connected")"), std::string::npos);
    // Silent for well past the one-second limit: the lobby connection keeps the service up.
    EXPECT_FALSE(wait_done(2500ms));
    EXPECT_EQ(relay_stops, 0);

    EXPECT_NE(ask(R"({"cmd":"disconnect"})").find(R"("state":"idle")"), std::string::npos);
    EXPECT_TRUE(wait_done(3000ms));
    EXPECT_TRUE(ok_);
    EXPECT_EQ(relay_stops, 1);
}

TEST_F(ServeLoop, StopDisconnectsTheEngineOnceBeforeReturning) {
    EXPECT_NE(ask(kConnect).find(R"("state":"connected")"), std::string::npos);
    const auto generation = engine_->generation();
    stop_.fire();
    stop_.fire();
    ASSERT_TRUE(wait_done(3000ms));
    EXPECT_TRUE(ok_);
    EXPECT_EQ(engine_->generation(), generation + 1);  // one disconnect ended the session
    EXPECT_FALSE(engine_->has_session());
    EXPECT_EQ(engine_->status().state, LanState::Idle);
    EXPECT_FALSE(fs::exists(socket_));
    for (int i = 0; i < 100 && relay_stops == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(relay_stops, 1);
}

// The serve loop without its idle stop: for tests whose requests may come seconds apart on a busy machine.
class ServeLoopNoIdleStop : public ServeLoop {
protected:
    void configure(ServeOptions& options) override {
        options.idle.limit_seconds = 3600;             // no idle stop during the test
        options.control.line_timeout = line_timeout_;  // idle connections are held this long
    }
    std::chrono::milliseconds line_timeout_{60000};
};

// The lobby connection belongs to the local user who opened it: another user's disconnect, connect and refresh
// are refused and change nothing, while the status stays readable by all; root may replace or end it. Each request
// comes from a process of another user, whose start can take longer than the fixture's 1 s idle limit.
TEST_F(ServeLoopNoIdleStop, LobbyConnectionBelongsToTheUserWhoOpenedIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other local users";
    fs::permissions(dir_.path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    constexpr uid_t kPlayer = 54400, kOther = 54401;
    const auto json = [](const std::string& reply) { return nlohmann::json::parse(reply, nullptr, false); };
    std::string other_lobby = kConnect;
    other_lobby.replace(other_lobby.find("\"lobbyId\":5"), 11, "\"lobbyId\":6");

    ASSERT_EQ(json(ask_as(socket_, kPlayer, kConnect))["status"]["state"], "connected");
    const auto generation = engine_->generation();
    for (const std::string& line : {std::string(R"({"cmd":"disconnect"})"), kConnect, other_lobby,
                                    std::string(R"({"cmd":"refresh","ticket":"v1.other"})")}) {
        const auto reply = json(ask_as(socket_, kOther, line));
        EXPECT_EQ(reply["ok"], false) << line;
        EXPECT_EQ(reply["error"], "the lobby connection belongs to another user") << line;
        EXPECT_EQ(reply["status"]["state"], "connected") << line;
        EXPECT_EQ(reply["status"]["lobbyId"], 5) << line;
    }
    EXPECT_EQ(engine_->generation(), generation);
    EXPECT_EQ(relay_stops, 0);
    const std::string status = ask_as(socket_, kOther, R"({"cmd":"status"})");
    EXPECT_EQ(json(status)["status"]["state"], "connected");
    EXPECT_EQ(status.find("v1.t"), std::string::npos);  // no ticket, no key
    EXPECT_EQ(status.find("AAAAAAAA"), std::string::npos);

    EXPECT_EQ(json(ask_as(socket_, kPlayer, R"({"cmd":"refresh","ticket":"v1.renewed"})"))["ok"], true);
    EXPECT_EQ(json(ask(other_lobby))["status"]["lobbyId"], 6);  // root replaces it: now root's
    EXPECT_EQ(json(ask_as(socket_, kPlayer, R"({"cmd":"disconnect"})"))["ok"], false);
    EXPECT_EQ(json(ask(R"({"cmd":"disconnect"})"))["status"]["state"], "idle");
}

class ServeLoopFlood : public ServeLoopNoIdleStop {};

class ServeLoopShortLines : public ServeLoopFlood {
protected:
    ServeLoopShortLines() { line_timeout_ = 1500ms; }
};

// A client that writes request after request and never reads its replies fills the socket: the reply that no
// longer fits is given up at the line's deadline and the connection is closed, so the client cannot hold its place.
TEST_F(ServeLoopShortLines, ClientThatDoesNotReadItsRepliesIsCut) {
    Client c(socket_);
    constexpr int kLines = 8000;  // their replies are far more than the socket's buffers hold
    std::string lines;
    for (int i = 0; i < kLines; ++i) lines += "{\"cmd\":\"status\"}\n";
    std::thread writer([&] { (void)c.send(lines); });  // may block when the service stops reading
    pollfd p{c.fd(), POLLRDHUP, 0};
    EXPECT_EQ(::poll(&p, 1, 60000), 1);  // the service closed its end
    EXPECT_TRUE(p.revents & (POLLRDHUP | POLLHUP));
    int replies = 0;
    while (c.line(5000ms)) ++replies;
    writer.join();
    EXPECT_GT(replies, 0);
    EXPECT_LT(replies, kLines);
    EXPECT_EQ(ask(R"({"cmd":"status"})").find(R"({"ok":true,)"), 0u);  // others are served as before
}

// Nine other local users each open as many connections as they may and hold them: the reserve still lets the
// player in, and root too.
TEST_F(ServeLoopFlood, PlayerIsAnsweredWhileNineOtherUsersHoldTheirConnections) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other local users";
    fs::permissions(dir_.path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const ControlLimits limits;
    std::vector<std::unique_ptr<AsUser>> flood;
    std::vector<std::unique_ptr<Pipe>> reports, releases;
    int admitted = 0;
    for (uid_t user = 54500; user < 54509; ++user) {
        reports.push_back(std::make_unique<Pipe>());
        releases.push_back(std::make_unique<Pipe>());
        const Pipe& report = *reports.back();
        const Pipe& release = *releases.back();
        flood.push_back(std::make_unique<AsUser>(user, [&] {
            // Every connection asks once: an admitted one is answered and then held, silent.
            std::vector<std::unique_ptr<Client>> held;
            for (std::size_t i = 0; i < limits.max_per_user; ++i) {
                auto c = std::make_unique<Client>(socket_);
                if (c->send("{\"cmd\":\"status\"}\n") && c->line(30000ms)) held.push_back(std::move(c));
            }
            report.put(std::to_string(held.size()));
            (void)release.get(std::chrono::milliseconds(120000));
            return 0;
        }));
        const auto got = report.get();
        ASSERT_TRUE(got) << "user " << user;
        admitted += std::stoi(*got);
    }
    // The open places went to the first users; the later ones got one each from the reserve.
    EXPECT_EQ(admitted, static_cast<int>(limits.max_connections - limits.reserved_connections + 3));

    const std::string reply = ask_as(socket_, 1000, R"({"cmd":"status"})");
    EXPECT_EQ(reply.find(R"({"ok":true,)"), 0u) << reply;
    EXPECT_EQ(ask(R"({"cmd":"status"})").find(R"({"ok":true,)"), 0u);  // root
    for (auto& r : releases) r->put("go");
    for (auto& f : flood) EXPECT_EQ(f->wait(), 0);
}

asio::awaitable<void> slow_device_start(std::atomic<int>& started, std::atomic<int>& finished) {
    ++started;
    std::this_thread::sleep_for(300ms);
    ++finished;
    co_return;
}

// The run ends while the blocking pool holds jobs (device starts that take their time), two running and one
// waiting: each ends into, or is freed with, a handler of the run time, which must still exist then. Under
// AddressSanitizer a run time dropped before the pool shows as a use after free.
TEST(ServeRunTime, EndsWhileBlockingJobsRun) {
    std::atomic<int> started{0}, finished{0}, handled{0};
    auto make_engine = [&](asio::any_io_executor tasks, asio::any_io_executor blocking) {
        for (int i = 0; i < 3; ++i)
            asio::co_spawn(blocking, slow_device_start(started, finished),
                           asio::bind_executor(tasks, [&](std::exception_ptr) { ++handled; }));
        while (started < 2) std::this_thread::sleep_for(1ms);  // the pool's two threads are busy
        LanEngine::Options options;
        options.relay = fake_relay;
        options.loopback_relays = varkolin::LoopbackRelays::Allowed;
        return LanEngine::create(std::make_shared<FakeDevice>(), tasks, blocking, options);
    };
    TempDir dir;
    ServeOptions serve;
    serve.socket_path = (dir.path / "lan.sock").string();
    const auto r = run_serve_loop(1, make_engine, serve, SIGUSR2,
                                  [](const StopSignal&) { return Result<void>(Error("not ready")); });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full(), "not ready");
    EXPECT_EQ(finished.load(), started.load());  // the running jobs ended before the run returned
    EXPECT_EQ(handled, 0);                       // into a run time that no longer runs: freed, never called
}
