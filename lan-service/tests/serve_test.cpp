// The serve loop in this process, with a device and a relay of the test's own, so a lobby connection can run.
#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "process_harness.hpp"
#include "serve.hpp"

using namespace varkolin;
using namespace varkolin::lan;
using namespace harness;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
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

class ServeLoop : public testing::Test {
protected:
    void SetUp() override {
        relay_stops = 0;
        LanEngine::Options options;
        options.relay = fake_relay;
        engine_ =
            LanEngine::create(std::make_shared<FakeDevice>(), ioc_.get_executor(), blocking_.get_executor(), options);
        ServeOptions serve;
        serve.socket_path = socket_.string();
        serve.idle = {std::chrono::milliseconds(50), 1};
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
        return LanEngine::create(std::make_shared<FakeDevice>(), tasks, blocking, options);
    };
    TempDir dir;
    ServeOptions serve;
    serve.socket_path = (dir.path / "lan.sock").string();
    const auto r = run_serve_loop(1, make_engine, serve, SIGUSR2, [] { return Result<void>(Error("not ready")); });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full(), "not ready");
    EXPECT_EQ(finished.load(), started.load());  // the running jobs ended before the run returned
    EXPECT_EQ(handled, 0);                       // into a run time that no longer runs: freed, never called
}
