// The serve loop in this process, with a device and a relay of the test's own, so a lobby connection can run.
#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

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
// The ticket of a connection whose relay never answers.
const std::string kSilentTicket = "v1.silent";

class FakeDevice final : public PacketDevice {
public:
    Result<void> start(std::uint8_t) override { return {}; }
    void write(std::span<const std::uint8_t>) override {}
};

// Comes up at once (never with kSilentTicket) and runs until told to stop.
asio::awaitable<void> fake_relay(RelayParams params, std::shared_ptr<CommandChannel> commands,
                                 std::shared_ptr<EventChannel> events) {
    if (params.ticket != kSilentTicket)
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

// Runs `body` on a thread of its own that acts as the local user `uid` (needs root) and gives its result. Only that
// thread takes the user's ids (the raw system calls: the C library's wrappers would change every thread of the
// process), so the service sees that user at the other end of each connection it opens; connections it hands back
// keep that user when the thread has ended.
template <class F>
auto as_user(uid_t uid, F body) -> decltype(body()) {
    decltype(body()) out{};
    std::thread([&] {
        if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, uid, uid, uid) != 0 ||
            ::syscall(SYS_setresuid, uid, uid, uid) != 0) {
            ADD_FAILURE() << "cannot act as user " << uid;
            return;
        }
        out = body();
    }).join();
    return out;
}

// The reply to one request line on a fresh connection of the local user `uid`.
std::string ask_as(const fs::path& socket, uid_t uid, const std::string& line) {
    return as_user(uid, [&] {
        Client c(socket);
        return c.send(line + "\n") ? c.line(30000ms).value_or("<no reply>") : std::string("<not sent>");
    });
}

using Held = std::vector<std::unique_ptr<Client>>;

// Up to `most` connections of the user `uid`, each answered once and then held, silent; stops at the first that
// the service closes unanswered.
Held hold_as(const fs::path& socket, uid_t uid, std::size_t most) {
    return as_user(uid, [&] {
        Held held;
        for (std::size_t i = 0; i < most; ++i) {
            auto c = std::make_unique<Client>(socket);
            if (!c->send("{\"cmd\":\"status\"}\n") || !c->line(30000ms)) break;
            held.push_back(std::move(c));
        }
        return held;
    });
}

nlohmann::json json_of(const std::string& reply) { return nlohmann::json::parse(reply, nullptr, false); }

// A connection of the user `uid` that sends `line` and is held open after its reply, and that reply.
struct HeldAfterReply {
    Held held;
    nlohmann::json reply;
};
HeldAfterReply ask_and_hold_as(const fs::path& socket, uid_t uid, const std::string& line) {
    return as_user(uid, [&] {
        HeldAfterReply out;
        out.held.push_back(std::make_unique<Client>(socket));
        const bool sent = out.held[0]->send(line + "\n");
        out.reply = json_of(sent ? out.held[0]->line(30000ms).value_or("") : "");
        return out;
    });
}

class ServeLoop : public testing::Test {
protected:
    // What a test changes of the service's and the engine's settings before they start.
    virtual void configure(ServeOptions&) {}
    virtual void configure_engine(LanEngine::Options&) {}

    void SetUp() override {
        relay_stops = 0;
        LanEngine::Options options;
        options.relay = fake_relay;
        options.loopback_relays = varkolin::LoopbackRelays::Allowed;
        configure_engine(options);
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
        wait_done(30000ms);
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
    EXPECT_TRUE(wait_done(30000ms));
    EXPECT_TRUE(ok_);
    EXPECT_EQ(relay_stops, 1);
}

TEST_F(ServeLoop, StopDisconnectsTheEngineOnceBeforeReturning) {
    EXPECT_NE(ask(kConnect).find(R"("state":"connected")"), std::string::npos);
    const auto generation = engine_->generation();
    stop_.fire();
    stop_.fire();
    ASSERT_TRUE(wait_done(30000ms));
    EXPECT_TRUE(ok_);
    EXPECT_EQ(engine_->generation(), generation + 1);  // one disconnect ended the session
    EXPECT_FALSE(engine_->has_session());
    EXPECT_EQ(engine_->status().state, LanState::Idle);
    EXPECT_FALSE(fs::exists(socket_));
    for (const auto give_up = Clock::now() + 30s; relay_stops == 0 && Clock::now() < give_up;)
        std::this_thread::sleep_for(10ms);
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
    std::string other_lobby = kConnect;
    other_lobby.replace(other_lobby.find("\"lobbyId\":5"), 11, "\"lobbyId\":6");

    ASSERT_EQ(json_of(ask_as(socket_, kPlayer, kConnect))["status"]["state"], "connected");
    const auto generation = engine_->generation();
    for (const std::string& line : {std::string(R"({"cmd":"disconnect"})"), kConnect, other_lobby,
                                    std::string(R"({"cmd":"refresh","ticket":"v1.other"})")}) {
        const auto reply = json_of(ask_as(socket_, kOther, line));
        EXPECT_EQ(reply["ok"], false) << line;
        EXPECT_EQ(reply["error"], "the lobby connection belongs to another user") << line;
        EXPECT_EQ(reply["status"]["state"], "connected") << line;
        EXPECT_EQ(reply["status"]["lobbyId"], 5) << line;
    }
    EXPECT_EQ(engine_->generation(), generation);
    EXPECT_EQ(relay_stops, 0);
    const std::string status = ask_as(socket_, kOther, R"({"cmd":"status"})");
    EXPECT_EQ(json_of(status)["status"]["state"], "connected");
    EXPECT_EQ(status.find("v1.t"), std::string::npos);  // no ticket, no key
    EXPECT_EQ(status.find("AAAAAAAA"), std::string::npos);

    EXPECT_EQ(json_of(ask_as(socket_, kPlayer, R"({"cmd":"refresh","ticket":"v1.renewed"})"))["ok"], true);
    EXPECT_EQ(json_of(ask(other_lobby))["status"]["lobbyId"], 6);  // root replaces it: now root's
    EXPECT_EQ(json_of(ask_as(socket_, kPlayer, R"({"cmd":"disconnect"})"))["ok"], false);
    EXPECT_EQ(json_of(ask(R"({"cmd":"disconnect"})"))["status"]["state"], "idle");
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

// Nine other local users each open as many connections as they may and hold them: the reserved places still let
// the player in, and root too.
TEST_F(ServeLoopFlood, PlayerIsAnsweredWhileNineOtherUsersHoldTheirConnections) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other local users";
    fs::permissions(dir_.path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const ControlLimits limits;
    std::vector<Held> flood;
    std::size_t admitted = 0;
    for (uid_t user = 54500; user < 54509; ++user) {
        flood.push_back(hold_as(socket_, user, limits.max_per_user));
        admitted += flood.back().size();
    }
    // The open places went to the first users; the later ones got one each of the reserved places.
    EXPECT_EQ(admitted, limits.max_connections - limits.kept_for_root_and_owner - limits.reserved_connections + 4);

    const std::string reply = ask_as(socket_, 1000, R"({"cmd":"status"})");
    EXPECT_EQ(reply.find(R"({"ok":true,)"), 0u) << reply;
    EXPECT_EQ(ask(R"({"cmd":"status"})").find(R"({"ok":true,)"), 0u);  // root
}

// Other users take every place they may, the reserved ones too (many users holding one each): root and the user
// whose lobby connection is open are still answered, each up to the per-user cap.
TEST_F(ServeLoopFlood, RootAndTheLobbyConnectionsOwnerFindPlacesWhenOthersHoldAllTheRest) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other local users";
    fs::permissions(dir_.path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const ControlLimits limits;
    constexpr uid_t kPlayer = 54400;
    // The player's client opens the lobby connection and keeps its control connection.
    const auto [player, connected] = ask_and_hold_as(socket_, kPlayer, kConnect);
    EXPECT_EQ(connected["status"]["state"], "connected");
    ASSERT_EQ(engine_->session_owner(), kPlayer);

    // User after user takes what the service gives, until a user with nothing open gets nothing.
    std::vector<Held> flood;
    std::size_t admitted = 0;
    for (uid_t user = 54500; user < 54600; ++user) {
        flood.push_back(hold_as(socket_, user, limits.max_per_user));
        if (flood.back().empty()) break;
        admitted += flood.back().size();
    }
    EXPECT_EQ(admitted, limits.max_connections - limits.kept_for_root_and_owner);
    EXPECT_TRUE(flood.back().empty());

    const Held more = hold_as(socket_, kPlayer, limits.max_per_user - player.size());
    EXPECT_EQ(player.size() + more.size(), limits.max_per_user);
    // Root too (the fixture's first connection, already closed, may still count as root's a moment longer).
    EXPECT_GE(hold_as(socket_, kRootUser, limits.max_per_user).size(), limits.max_per_user - 1);
}

// The service where another user may replace a lobby connection as soon as its link is down and its owner's last
// control connection has closed.
class ServeLoopTakeover : public ServeLoopNoIdleStop {
protected:
    void configure(ServeOptions& options) override {
        ServeLoopNoIdleStop::configure(options);
        options.control.presence_grace = 0ms;
    }
    void configure_engine(LanEngine::Options& options) override {
        options.replaceable_after = 0ms;
        options.connect_wait = 200ms;
    }
};

// A user opens the machine's lobby connection, whose relay never answers, and keeps a control connection: the
// player cannot take it. Once that user's client is gone, the player's connect replaces it (its relay task is
// stopped); the player's connection, up, cannot be taken back.
TEST_F(ServeLoopTakeover, LeftConnectionIsReplacedOnceItsOwnersClientIsGone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other local users";
    fs::permissions(dir_.path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    constexpr uid_t kSquatter = 54410, kPlayer = 54411;
    std::string silent = kConnect;
    silent.replace(silent.find("\"v1.t\""), 6, "\"" + kSilentTicket + "\"");
    std::string mine = kConnect;
    mine.replace(mine.find("\"lobbyId\":5"), 11, "\"lobbyId\":6");

    auto [squatter, connecting] = ask_and_hold_as(socket_, kSquatter, silent);
    EXPECT_EQ(connecting["status"]["state"], "connecting");
    const auto refused = json_of(ask_as(socket_, kPlayer, mine));
    EXPECT_EQ(refused["error"], "the lobby connection belongs to another user");
    EXPECT_EQ(engine_->session_owner(), kSquatter);

    // The service sees the squatter's connection end a moment after it is closed.
    squatter.clear();
    nlohmann::json reply;
    for (const auto give_up = Clock::now() + 30s; Clock::now() < give_up; std::this_thread::sleep_for(20ms)) {
        reply = json_of(ask_as(socket_, kPlayer, mine));
        if (reply["ok"] == true) break;
        EXPECT_EQ(reply["error"], "the lobby connection belongs to another user");
    }
    EXPECT_EQ(reply["ok"], true) << reply;
    EXPECT_EQ(reply["status"]["state"], "connected");
    EXPECT_EQ(reply["status"]["lobbyId"], 6);
    EXPECT_EQ(engine_->session_owner(), kPlayer);
    for (const auto give_up = Clock::now() + 30s; relay_stops == 0 && Clock::now() < give_up;)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(relay_stops, 1);

    const auto back = json_of(ask_as(socket_, kSquatter, silent));
    EXPECT_EQ(back["error"], "the lobby connection belongs to another user");
    EXPECT_EQ(engine_->session_owner(), kPlayer);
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
