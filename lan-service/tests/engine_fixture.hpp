// The engine's test fixture: a device and a relay task that the tests script, and an engine on them.
#pragma once

#include "engine.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "packet_builder.hpp"
#include "seal.hpp"
#include "varkolin/use_tuple.hpp"

namespace engine_test {

using namespace varkolin::lan;
using namespace std::chrono_literals;
using boost::system::error_code;
namespace asio = boost::asio;

using varkolin::use_tuple;
const std::string kKey32 = "ERERERERERERERERERERERERERERERERERERERERERE=";
// The tests' relays are on this machine, as in a test build.
constexpr auto kLoopback = varkolin::LoopbackRelays::Allowed;

inline ConnectRequest request(std::uint64_t lobby = 7, std::string address = "10.77.0.5") {
    ConnectRequest r;
    r.lobby_id = lobby;
    r.address = std::move(address);
    r.ticket = "v1.ticket";
    r.lobby_key = kKey32;
    r.relay.udp = UdpEndpoint{"127.0.0.1", 9000};
    return r;
}

// A packet device the tests inspect. The mutex guards the vectors because the engine writes from
// its own threads while the test thread reads them; healthy_flag is atomic so that healthy() can
// read it without the lock.
struct FakeDevice : PacketDevice {
    std::mutex mutex;
    std::vector<std::uint8_t> starts;
    std::vector<std::vector<std::uint8_t>> written;
    std::optional<std::string> fail;
    std::atomic<bool> healthy_flag{true};

    bool healthy() const override { return healthy_flag; }

    // The octet is recorded even when `fail` is set, so a test can see that a start was tried as
    // well as what error it got.
    varkolin::Result<void> start(std::uint8_t octet) override {
        std::lock_guard lock(mutex);
        starts.push_back(octet);
        if (fail) return varkolin::Error(*fail).context("creating the device");
        return {};
    }
    void write(std::span<const std::uint8_t> packet) override {
        std::lock_guard lock(mutex);
        written.emplace_back(packet.begin(), packet.end());
    }
    // The size of each batch handed over at once, beside the packets in `written`.
    std::vector<std::size_t> batches;
    // Both write paths append to `written`, so a packet count there is the same whichever path the
    // engine takes; only `batches` shows which path was used and how large each batch was.
    void write_many(std::span<const std::span<const std::uint8_t>> packets) override {
        std::lock_guard lock(mutex);
        batches.push_back(packets.size());
        for (const auto p : packets) written.emplace_back(p.begin(), p.end());
    }
};

// A relay task the test scripts: it sends the given first events, then records commands until Stop or a closed
// channel. The test can push more events through `events`.
struct FakeRelay {
    // One record per run of the relay coroutine. `got` holds the commands received, `ended` is set
    // when the coroutine finishes, and `stopped_by_command` tells a Stop command apart from a
    // closed channel.
    struct Task {
        RelayParams params;
        std::shared_ptr<CommandChannel> commands;
        std::shared_ptr<EventChannel> events;
        std::vector<RelayCommand> got;
        bool ended = false;
        bool stopped_by_command = false;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<Task>> tasks;
    std::vector<RelayEvent> first_events;
    // The coroutine copies these settings under the mutex when it starts, so changing them affects
    // only the tasks started afterwards.
    bool read_commands = true;
    bool end_after_first_events = false;
    // These are atomic because the running coroutine polls them without taking the mutex.
    std::atomic<bool> drain{false};
    std::atomic<bool> quit{false};

    // The lambda captures `this`, so the FakeRelay must outlive the engine. EngineTest declares
    // `relay` before `engine`, so the engine is destroyed first.
    RelayRunner runner() {
        return [this](RelayParams params, std::shared_ptr<CommandChannel> commands,
                      std::shared_ptr<EventChannel> events) -> asio::awaitable<void> {
            auto task = std::make_shared<Task>(Task{std::move(params), commands, events, {}, false, false});
            std::vector<RelayEvent> script;
            bool reads, ends;
            {
                std::lock_guard lock(mutex);
                tasks.push_back(task);
                script = first_events;
                reads = read_commands;
                ends = end_after_first_events;
            }
            changed.notify_all();
            for (auto& ev : script) co_await events->async_send(error_code{}, std::move(ev), use_tuple);
            // In this mode commands stay queued in the channel until `drain` or `quit` is set,
            // checked every 5 ms, so a test can let commands pile up.
            if (!ends && !reads) {
                // Deaf to commands until the test lets it drain them.
                asio::steady_timer t(co_await asio::this_coro::executor);
                while (!drain && !quit) {
                    t.expires_after(5ms);
                    co_await t.async_wait(use_tuple);
                }
            }
            while (!ends && !quit) {
                auto [ec, cmd] = co_await commands->async_receive(use_tuple);
                // The lock is taken only after the receive returns, so the coroutine never waits
                // while holding it. It guards `got` against send_taken running on the test thread.
                std::lock_guard lock(mutex);
                if (ec) break;
                const bool stop = std::holds_alternative<command::Stop>(cmd);
                task->got.push_back(std::move(cmd));
                if (stop) {
                    task->stopped_by_command = true;
                    break;
                }
            }
            {
                std::lock_guard lock(mutex);
                task->ended = true;
            }
            changed.notify_all();
        };
    }

    // Waits up to 30 s for the i-th task to start and returns nullptr if it never does, which is
    // why callers assert on the result.
    std::shared_ptr<Task> task(std::size_t i) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 30s, [&] { return tasks.size() > i; });
        return tasks.size() > i ? tasks[i] : nullptr;
    }
    // Returns false both when task i never started and when it started but had not ended within 30
    // s.
    bool wait_ended(std::size_t i) {
        auto t = task(i);
        std::unique_lock lock(mutex);
        return t && changed.wait_for(lock, 30s, [&] { return t->ended; });
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return tasks.size();
    }
    // Stands for relay task `i` having sent the packets it took: each counts as sent, as the relay task counts it.
    void send_taken(std::size_t i) {
        // Every command taken is cleared, not just the Packet commands. For example, got =
        // {Packet, Packet, Stop} adds 2 to `sent` and leaves `got` empty.
        auto t = task(i);
        ASSERT_TRUE(t);
        std::lock_guard lock(mutex);
        for (auto& c : t->got) {
            if (auto* packet = std::get_if<command::Packet>(&c)) {
                ++*t->params.sent;
                packet->unsent.settle();
            }
        }
        t->got.clear();
    }
};

class EngineTest : public testing::Test {
protected:
    asio::io_context io;
    // The work guard keeps io.run() on `thread` from returning while the context has nothing
    // queued, such as before SetUp spawns any work.
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    asio::thread_pool pool{1};
    std::thread thread{[this] { io.run(); }};
    std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
    FakeRelay relay;
    std::shared_ptr<LanEngine> engine;

    void SetUp() override {
        // Crypto must be initialised before the engine is created. connect_wait is kept short at
        // 400 ms so that tests which wait it out stay quick.
        ASSERT_TRUE(crypto_init());
        engine = LanEngine::create(
            device, io.get_executor(), pool.get_executor(),
            LanEngine::Options{
                .relay = relay.runner(), .relay_timing = {}, .connect_wait = 400ms, .loopback_relays = kLoopback});
    }

    void TearDown() override {
        (void)await(engine->disconnect());
        for (std::size_t i = 0; i < relay.count(); ++i) EXPECT_TRUE(relay.wait_ended(i)) << "relay task " << i;
        engine.reset();
        work.reset();
        for (const auto give_up = std::chrono::steady_clock::now() + 30s;
             !io.stopped() && std::chrono::steady_clock::now() < give_up;)
            std::this_thread::sleep_for(10ms);
        io.stop();
        thread.join();
        pool.join();
    }

    template <class T>
    T await(asio::awaitable<T> aw) {
        std::optional<T> out;
        asio::co_spawn(
            io, [&]() -> asio::awaitable<void> { out.emplace(co_await std::move(aw)); }, asio::use_future)
            .get();
        return std::move(*out);
    }

    void send_event(std::size_t task, RelayEvent ev) {
        // Blocks until the event channel accepts the event, so the event is queued before the test
        // goes on.
        auto t = relay.task(task);
        ASSERT_TRUE(t);
        asio::co_spawn(
            io,
            [t, ev = std::move(ev)]() mutable -> asio::awaitable<void> {
                co_await t->events->async_send(error_code{}, std::move(ev), use_tuple);
            },
            asio::use_future)
            .get();
    }

    // Waits for what the test expects to happen; the ceiling only ends a test that has already failed.
    template <class Pred>
    bool eventually(Pred pred) {
        // Polls every 2 ms until the ceiling and then checks once more, so a condition that comes
        // true right at the deadline still counts.
        const auto give_up = std::chrono::steady_clock::now() + kEventuallyCeiling;
        while (std::chrono::steady_clock::now() < give_up) {
            if (pred()) return true;
            std::this_thread::sleep_for(2ms);
        }
        return pred();
    }
    static constexpr std::chrono::seconds kEventuallyCeiling{30};
};

}  // namespace engine_test
