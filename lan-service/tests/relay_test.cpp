// The relay task against a relay of the tests' own, over real loopback sockets: UDP, plain WebSocket and
// WebSocket over TLS with a test certificate authority made at test time.
#include "relay.hpp"

#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <future>

#include "engine.hpp"
#include "test_relay.hpp"

using namespace varkolin::lan;
using namespace test_relay;
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------- the relay task under test

struct Logged {
    Clock::time_point at;
    RelayEvent ev;
};

class RelayRun {
public:
    // With drain false the events stay in their channel until start_drain().
    explicit RelayRun(RelayParams params, std::size_t event_capacity = kEventCapacity, bool drain_now = true) {
        commands_ = std::make_shared<CommandChannel>(io_, kCommandCapacity);
        events_ = std::make_shared<EventChannel>(io_, event_capacity);
        started_ = Clock::now();
        asio::co_spawn(io_, run_relay(std::move(params), commands_, events_), [this](std::exception_ptr) {
            std::lock_guard lock(mutex_);
            finished_ = true;
            changed_.notify_all();
        });
        if (drain_now) asio::co_spawn(io_, drain(), asio::detached);
        // Two threads, as the service runs it: the task must keep to itself without help from the run time.
        for (auto& t : threads_) t = std::thread([this] { io_.run(); });
    }
    void start_drain() { asio::co_spawn(io_, drain(), asio::detached); }
    ~RelayRun() {
        io_.stop();
        for (auto& t : threads_) t.join();
    }

    void send(RelayCommand cmd) { ASSERT_TRUE(commands_->try_send(error_code{}, std::move(cmd))); }
    void close_commands() { commands_->close(); }
    Clock::time_point started() const { return started_; }

    std::vector<Logged> events() const {
        std::lock_guard lock(mutex_);
        return log_;
    }
    template <class T>
    std::vector<std::pair<Clock::time_point, T>> of() const {
        std::vector<std::pair<Clock::time_point, T>> out;
        for (auto& l : events())
            if (auto* v = std::get_if<T>(&l.ev)) out.push_back({l.at, *v});
        return out;
    }
    template <class T>
    bool wait(std::size_t n, ms timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            return static_cast<std::size_t>(std::count_if(log_.begin(), log_.end(), [](const Logged& l) {
                       return std::holds_alternative<T>(l.ev);
                   })) >= n;
        });
    }
    bool wait_finished(ms timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return finished_; });
    }
    bool finished() const {
        std::lock_guard lock(mutex_);
        return finished_;
    }

private:
    asio::awaitable<void> drain() {
        for (;;) {
            auto [ec, ev] = co_await events_->async_receive(use_tuple);
            if (ec) co_return;
            std::lock_guard lock(mutex_);
            log_.push_back({Clock::now(), std::move(ev)});
            changed_.notify_all();
        }
    }

    asio::io_context io_;
    std::shared_ptr<CommandChannel> commands_;
    std::shared_ptr<EventChannel> events_;
    Clock::time_point started_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Logged> log_;
    bool finished_ = false;
    std::array<std::thread, 2> threads_;
};

RelayTiming fast_timing() {
    RelayTiming t;
    t.udp_attempt = ms(150);
    t.ws_connect = ms(1000);
    t.ws_handshake = ms(300);
    t.keepalive = ms(100);
    t.silence = ms(400);
    t.backoff_first = ms(100);
    t.backoff_max = ms(1000);
    return t;
}

RelayParams udp_params(const TestRelay& relay, std::string ticket = "v1.abc") {
    RelayParams p;
    p.ticket = std::move(ticket);
    p.relay.udp = UdpEndpoint{"127.0.0.1", relay.udp_port()};
    p.timing = fast_timing();
    return p;
}

ms since(Clock::time_point a, Clock::time_point b) { return std::chrono::duration_cast<ms>(b - a); }

}  // namespace

// ---------------------------------------------------------------- UDP

// One link from HELLO to BYE, with every frame checked byte for byte at the relay.
TEST(RelayUdp, LinkCarriesExactFramesAndStopsWithOneBye) {
    TestRelay relay;
    relay.configure([](Behaviour& b) {
        b.pong = false;  // the first PINGs go unanswered: they carry "no rtt yet"
    });
    RelayRun run(udp_params(relay, "v1.abc"));

    ASSERT_TRUE(run.wait<event::Up>(1, 2s));
    const auto up = run.of<event::Up>().at(0).second;
    EXPECT_EQ(up.transport, Transport::Udp);
    EXPECT_EQ(up.octet, 5);

    auto hellos = relay.seen_of(1);
    ASSERT_EQ(hellos.size(), 1u);
    EXPECT_EQ(hellos[0].bytes, (Bytes{0x44, 0x01, 0x01, 0x00, 0x06, 'v', '1', '.', 'a', 'b', 'c'}));

    // The first PING leaves right after Up.
    ASSERT_TRUE(relay.wait_for(5, 1, 1s));
    const auto first_ping = relay.seen_of(5).at(0);
    EXPECT_LT(since(run.of<event::Up>().at(0).first, first_ping.at), ms(50));
    ASSERT_EQ(first_ping.bytes.size(), 29u);
    EXPECT_EQ(Bytes(first_ping.bytes.begin(), first_ping.bytes.begin() + 19),
              cat({{0x44, 0x01, 0x05}, token_bytes(kToken)}));
    const auto sent_ms = varkolin::frame::read_u64(first_ping.bytes.data() + 19);
    EXPECT_LE(sent_ms, static_cast<std::uint64_t>(since(run.started(), first_ping.at).count()));
    EXPECT_EQ(first_ping.bytes[27], 0xFF);
    EXPECT_EQ(first_ping.bytes[28], 0xFF);

    // PONG after 40 ms: an Rtt of about 40, and the following PINGs carry it.
    relay.configure([](Behaviour& b) {
        b.pong = true;
        b.pong_delay = ms(40);
    });
    ASSERT_TRUE(run.wait<event::Rtt>(1, 2s));
    const auto rtt = run.of<event::Rtt>().at(0).second.ms;
    EXPECT_GE(rtt, 40u);
    EXPECT_LT(rtt, 200u);
    const auto pings_before = relay.seen_of(5).size();
    ASSERT_TRUE(relay.wait_for(5, pings_before + 1, 1s));
    const auto later_ping = relay.seen_of(5).back().bytes;
    const auto carried = static_cast<std::uint32_t>(later_ping[27] << 8 | later_ping[28]);
    EXPECT_GE(carried, 40u);
    EXPECT_NE(carried, 65535u);

    // A packet goes out as FORWARD with the token and destination.
    run.send(command::Packet{Bytes{1, 2, 3, 4, 5, 6, 7, 8}, 9});
    ASSERT_TRUE(relay.wait_for(3, 1, 1s));
    EXPECT_EQ(relay.seen_of(3).at(0).bytes, cat({{0x44, 0x01, 0x03}, token_bytes(kToken), {9, 1, 2, 3, 4, 5, 6, 7, 8}}));

    // A DELIVER comes back as a Packet event.
    relay.send_to_clients(deliver(7, Bytes{0xDE, 0xAD}));
    ASSERT_TRUE(run.wait<event::Packet>(1, 1s));
    const auto packet = run.of<event::Packet>().at(0).second;
    EXPECT_EQ(packet.sender_octet, 7);
    EXPECT_EQ(packet.sealed, (Bytes{0xDE, 0xAD}));

    // Stop: exactly one BYE and then silence, no Down.
    run.send(command::Stop{});
    ASSERT_TRUE(run.wait_finished(1s));
    ASSERT_TRUE(relay.wait_for(7, 1, 1s));
    const auto frames_at_stop = relay.seen().size();
    std::this_thread::sleep_for(ms(350));  // more than three keep-alive periods
    const auto all = relay.seen();
    EXPECT_EQ(all.size(), frames_at_stop);
    EXPECT_EQ(all.back().bytes, cat({{0x44, 0x01, 0x07}, token_bytes(kToken)}));
    EXPECT_EQ(relay.seen_of(7).size(), 1u);
    EXPECT_TRUE(run.of<event::Down>().empty());
}

// Commands queued behind a Stop do not keep the task alive, and nothing follows the BYE.
TEST(RelayUdp, StopWithCommandsBehindIt) {
    TestRelay relay;
    RelayRun run(udp_params(relay));
    ASSERT_TRUE(run.wait<event::Up>(1, 2s));
    run.send(command::Stop{});
    for (int i = 0; i < 5; ++i) run.send(command::Packet{Bytes{1, 2}, 3});
    ASSERT_TRUE(run.wait_finished(1s));
    ASSERT_TRUE(relay.wait_for(7, 1, 1s));
    std::this_thread::sleep_for(ms(100));
    EXPECT_TRUE(relay.seen_of(3).empty());
    EXPECT_EQ(type_of(relay.seen().back().bytes), 7);
}

// A later WELCOME replaces the token of everything sent after it, and tells the engine nothing.
TEST(RelayUdp, SecondWelcomeChangesTheToken) {
    TestRelay relay;
    relay.configure([](Behaviour& b) { b.pong = false; });
    RelayRun run(udp_params(relay));
    ASSERT_TRUE(run.wait<event::Up>(1, 2s));
    relay.send_to_clients(welcome(kToken2, 77));
    std::this_thread::sleep_for(ms(50));
    run.send(command::Packet{Bytes{1}, 3});
    ASSERT_TRUE(relay.wait_for(3, 1, 1s));
    const auto forward = relay.seen_of(3).at(0).bytes;
    EXPECT_EQ(Bytes(forward.begin() + 3, forward.begin() + 19), token_bytes(kToken2));
    ASSERT_TRUE(relay.wait_for(5, relay.seen_of(5).size() + 1, 1s));
    const auto ping = relay.seen_of(5).back().bytes;
    EXPECT_EQ(Bytes(ping.begin() + 3, ping.begin() + 19), token_bytes(kToken2));
    run.close_commands();  // a closed channel is a Stop
    ASSERT_TRUE(run.wait_finished(1s));
    ASSERT_TRUE(relay.wait_for(7, 1, 1s));
    EXPECT_EQ(relay.seen_of(7).at(0).bytes, cat({{0x44, 0x01, 0x07}, token_bytes(kToken2)}));
    EXPECT_EQ(run.of<event::Up>().size(), 1u);
    EXPECT_EQ(run.events().size(), 1u);
}

// Refusals in the handshake end the task with the code; the WebSocket is not tried and no Down is sent.
TEST(RelayUdp, HandshakeRefusalEndsTheTask) {
    for (std::uint8_t code : {0, 1, 2, 3, 5, 9}) {
        SCOPED_TRACE(int(code));
        TestRelay relay;
        relay.configure([&](Behaviour& b) {
            b.hello = Behaviour::Hello::Refuse;
            b.refuse_code = code;
        });
        auto params = udp_params(relay);
        params.relay.ws = relay.ws_url();
        RelayRun run(params);
        ASSERT_TRUE(run.wait_finished(2s));
        const auto events = run.events();
        ASSERT_EQ(events.size(), 1u);
        ASSERT_TRUE(std::holds_alternative<event::Refused>(events[0].ev));
        EXPECT_EQ(std::get<event::Refused>(events[0].ev).code, code);
        EXPECT_EQ(relay.ws_connections(), 0);
        EXPECT_EQ(relay.seen_of(1).size(), 1u);
    }
}

// Frames that do not count in the handshake are passed over within the same attempt.
TEST(RelayUdp, HandshakeIgnoresWhatDoesNotCount) {
    TestRelay relay;
    Bytes v2_welcome = welcome(kToken2, 9);
    v2_welcome[1] = 0x02;
    relay.configure([&](Behaviour& b) {
        b.hello_script.push_back({refused(4), Bytes{0x44, 0x01, 0x0F}, welcome(kToken2, 8, 23), v2_welcome,
                                  pong(1), welcome(kToken, 6, 24)});
    });
    RelayRun run(udp_params(relay));
    ASSERT_TRUE(run.wait<event::Up>(1, 2s));
    EXPECT_EQ(run.of<event::Up>().at(0).second.octet, 6);
    EXPECT_EQ(relay.seen_of(1).size(), 1u);
    ASSERT_TRUE(relay.wait_for(5, 1, 1s));
    const auto ping = relay.seen_of(5).at(0).bytes;
    EXPECT_EQ(Bytes(ping.begin() + 3, ping.begin() + 19), token_bytes(kToken));
}

// Code 4 in the handshake is ignored: three HELLOs, each waited for its full limit, then "udp: no answer".
TEST(RelayUdp, AskAgainInHandshakeIsNoAnswer) {
    TestRelay relay;
    relay.configure([](Behaviour& b) {
        b.hello = Behaviour::Hello::Refuse;
        b.refuse_code = 4;
    });
    RelayRun run(udp_params(relay));
    ASSERT_TRUE(run.wait<event::Down>(1, 2s));
    EXPECT_EQ(run.of<event::Down>().at(0).second.reason, "udp: no answer");
    const auto hellos = relay.seen_of(1);
    ASSERT_EQ(hellos.size(), 3u);
    for (std::size_t i = 1; i < hellos.size(); ++i) {
        EXPECT_GE(since(hellos[i - 1].at, hellos[i].at), ms(145));
        EXPECT_LT(since(hellos[i - 1].at, hellos[i].at), ms(400));
    }
    EXPECT_TRUE(run.of<event::Refused>().empty());
    EXPECT_FALSE(run.finished());
}

// On a link: a 3-byte REFUSED is ignored, code 4 is answered with HELLO, another code ends the task.
TEST(RelayUdp, RefusalsOnTheLink) {
    TestRelay relay;
    RelayRun run(udp_params(relay, "v1.first"));
    ASSERT_TRUE(run.wait<event::Up>(1, 2s));
    run.send(command::Ticket{"v1.second"});
    ASSERT_TRUE(relay.wait_for(1, 2, 1s));
    EXPECT_EQ(relay.seen_of(1).at(1).bytes, cat({{0x44, 0x01, 0x01, 0x00, 0x09}, Bytes{'v', '1', '.', 's', 'e', 'c',
                                                                                        'o', 'n', 'd'}}));

    relay.send_to_clients(Bytes{0x44, 0x01, 0x0F});
    relay.send_to_clients(refused(4));
    ASSERT_TRUE(relay.wait_for(1, 3, 1s));
    EXPECT_EQ(relay.seen_of(1).at(2).bytes, relay.seen_of(1).at(1).bytes);  // the current ticket
    EXPECT_FALSE(run.finished());

    relay.send_to_clients(refused(2));
    ASSERT_TRUE(run.wait_finished(1s));
    ASSERT_EQ(run.of<event::Refused>().size(), 1u);
    EXPECT_EQ(run.of<event::Refused>().at(0).second.code, 2);
    EXPECT_TRUE(run.of<event::Down>().empty());
    std::this_thread::sleep_for(ms(50));
    EXPECT_TRUE(relay.seen_of(7).empty());  // a refused link gets no BYE
}

// A full event channel costs packets, never the link: the link loop goes on, and Down waits for room.
TEST(RelayUdp, FullEventChannel) {
    TestRelay relay;
    relay.configure([](Behaviour& b) { b.pong = false; });
    RelayRun run(udp_params(relay), 2, false);
    ASSERT_TRUE(relay.wait_for(5, 1, 2s));  // linked: Up is in the channel
    for (std::uint8_t octet = 1; octet <= 5; ++octet) relay.send_to_clients(deliver(octet, Bytes{octet}));
    const auto pings = relay.seen_of(5).size();
    ASSERT_TRUE(relay.wait_for(5, pings + 2, 1s));  // still pinging with the channel full
    std::this_thread::sleep_for(ms(400));           // past the silence limit: the Down is waiting for room
    run.start_drain();
    ASSERT_TRUE(run.wait<event::Down>(1, 1s));
    const auto events = run.events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<event::Up>(events[0].ev));
    ASSERT_TRUE(std::holds_alternative<event::Packet>(events[1].ev));
    EXPECT_EQ(std::get<event::Packet>(events[1].ev).sender_octet, 1);
    ASSERT_TRUE(std::holds_alternative<event::Down>(events[2].ev));
    EXPECT_EQ(std::get<event::Down>(events[2].ev).reason, "relay stopped answering");
    EXPECT_EQ(run.of<event::Packet>().size(), 1u);
    run.send(command::Stop{});
}

// A datagram larger than the receive buffer fails the receive: the link ends and the next cycle begins.
TEST(RelayUdp, OversizeDatagramEndsTheLink) {
    TestRelay relay;
    RelayRun run(udp_params(relay));
    ASSERT_TRUE(run.wait<event::Up>(1, 2s));
    relay.send_to_clients(deliver(3, Bytes(2048 - 4, 0x11)));  // 2048 bytes: fits exactly
    ASSERT_TRUE(run.wait<event::Packet>(1, 1s));
    EXPECT_EQ(run.of<event::Packet>().at(0).second.sealed.size(), 2044u);
    relay.send_to_clients(deliver(3, Bytes(2048 - 3, 0x11)));  // 2049 bytes
    ASSERT_TRUE(run.wait<event::Up>(2, 2s));
    EXPECT_EQ(run.of<event::Down>().at(0).second.reason, std::make_error_code(std::errc::message_size).message());
    EXPECT_EQ(run.of<event::Packet>().size(), 1u);
    run.send(command::Stop{});
    ASSERT_TRUE(run.wait_finished(1s));
}

// A silent relay ends the link with "relay stopped answering" and the next cycle starts at once, over UDP again.
// A PONG echoing a time in the future gives 0 and still counts as a sign of life.
TEST(RelayUdp, KeepAliveAndSilence) {
    TestRelay relay;
    relay.configure([](Behaviour& b) { b.pong_echo = std::uint64_t{1} << 60; });
    RelayRun run(udp_params(relay));
    ASSERT_TRUE(run.wait<event::Up>(1, 2s));
    std::this_thread::sleep_for(ms(700));  // well beyond the silence limit
    EXPECT_TRUE(run.of<event::Down>().empty());
    ASSERT_FALSE(run.of<event::Rtt>().empty());
    EXPECT_EQ(run.of<event::Rtt>().at(0).second.ms, 0u);
    const auto pings = relay.seen_of(5);
    ASSERT_GE(pings.size(), 5u);
    // Seen at the relay, a gap shrinks by however late the relay took the earlier PING on a busy machine; a
    // burst of catch-up ticks would still show as gaps near zero.
    for (std::size_t i = 1; i < pings.size(); ++i) EXPECT_GE(since(pings[i - 1].at, pings[i].at), ms(70));

    relay.configure([](Behaviour& b) { b.pong = false; });
    const auto last_pong_time = Clock::now();
    ASSERT_TRUE(run.wait<event::Down>(1, 2s));
    const auto down = run.of<event::Down>().at(0);
    EXPECT_EQ(down.second.reason, "relay stopped answering");
    // The last PONG came at most one period before the relay fell silent.
    EXPECT_GE(since(last_pong_time, down.first), ms(300));
    EXPECT_LT(since(last_pong_time, down.first), ms(650));
    // No back-off after a link: the next HELLO over UDP follows at once.
    ASSERT_TRUE(relay.wait_for(1, 2, 1s));
    EXPECT_LT(since(down.first, relay.seen_of(1).at(1).at), ms(50));
    ASSERT_TRUE(run.wait<event::Up>(2, 1s));
    EXPECT_EQ(run.of<event::Up>().at(1).second.transport, Transport::Udp);
}

// At real speed: PING every 3 s, and the link ends 12 to 15 s after the last sign of life.
TEST(RelayRealTime, SilenceCutOffAtRealSpeed) {
    TestRelay relay;
    relay.configure([](Behaviour& b) { b.pong = false; });
    auto params = udp_params(relay);
    params.timing = RelayTiming{};
    RelayRun run(params);
    ASSERT_TRUE(run.wait<event::Up>(1, 3s));
    const auto up_at = run.of<event::Up>().at(0).first;
    ASSERT_TRUE(run.wait<event::Down>(1, 17s));
    const auto down_at = run.of<event::Down>().at(0).first;
    EXPECT_GE(since(up_at, down_at), ms(12000));
    EXPECT_LE(since(up_at, down_at), ms(15100));
    const auto pings = relay.seen_of(5);
    ASSERT_GE(pings.size(), 4u);
    for (std::size_t i = 1; i < pings.size(); ++i) {
        EXPECT_GE(since(pings[i - 1].at, pings[i].at), ms(2990));
        EXPECT_LT(since(pings[i - 1].at, pings[i].at), ms(3100));
    }
    run.send(command::Stop{});
}

// Failed cycles wait 1, 2, 4, 8, 10, 10 steps; a link that comes up starts the sequence again.
TEST(RelayBackoff, ScheduleAndResetAtUp) {
    TestRelay relay;
    relay.configure([](Behaviour& b) { b.ws_reject = true; });
    RelayParams params;
    params.ticket = "v1.t";
    params.relay.ws = relay.ws_url();
    params.timing = fast_timing();
    params.timing.backoff_first = ms(150);
    params.timing.backoff_max = ms(1500);
    RelayRun run(params);

    ASSERT_TRUE(run.wait<event::Down>(7, 8s));
    auto downs = run.of<event::Down>();
    EXPECT_TRUE(downs.at(0).second.reason.starts_with("ws: ")) << downs.at(0).second.reason;
    const int expected[] = {150, 300, 600, 1200, 1500, 1500};
    for (std::size_t i = 0; i < 6; ++i) {
        const auto gap = since(downs[i].first, downs[i + 1].first);
        EXPECT_GE(gap, ms(expected[i])) << i;
        EXPECT_LT(gap, ms(expected[i] + 140)) << i;
    }

    // A link comes up, then fails: the cycle after it begins at once, and when that one fails the wait is the
    // first step again.
    relay.configure([](Behaviour& b) { b.ws_reject = false; });
    ASSERT_TRUE(run.wait<event::Up>(1, 2s));
    const auto before = run.of<event::Down>().size();
    relay.configure([](Behaviour& b) { b.ws_reject = true; });
    relay.close_links(true);
    ASSERT_TRUE(run.wait<event::Down>(before + 3, 3s));
    downs = run.of<event::Down>();
    EXPECT_EQ(downs.at(before).second.reason, "connection reset");
    EXPECT_LT(since(downs.at(before).first, downs.at(before + 1).first), ms(140));
    const auto gap = since(downs.at(before + 1).first, downs.at(before + 2).first);
    EXPECT_GE(gap, ms(150));
    EXPECT_LT(gap, ms(290));
    run.send(command::Stop{});
    ASSERT_TRUE(run.wait_finished(2s));
}

// During back-off: a Ticket changes the next HELLO, a Packet is discarded, Stop ends the task without a frame.
TEST(RelayBackoff, CommandsDuringBackoff) {
    TestRelay relay;
    relay.configure([](Behaviour& b) { b.hello = Behaviour::Hello::Silent; });
    auto params = udp_params(relay, "v1.old");
    params.timing.udp_attempt = ms(30);
    params.timing.backoff_first = ms(400);
    {
        RelayRun run(params);
        ASSERT_TRUE(run.wait<event::Down>(1, 2s));
        run.send(command::Ticket{"v1.new"});
        run.send(command::Packet{Bytes{1, 2, 3}, 4});
        relay.configure([](Behaviour& b) { b.hello = Behaviour::Hello::Welcome; });
        ASSERT_TRUE(run.wait<event::Up>(1, 2s));
        const auto hellos = relay.seen_of(1);
        ASSERT_EQ(hellos.size(), 4u);
        EXPECT_EQ(hellos.back().bytes, cat({{0x44, 0x01, 0x01, 0x00, 0x06}, Bytes{'v', '1', '.', 'n', 'e', 'w'}}));
        std::this_thread::sleep_for(ms(100));
        EXPECT_TRUE(relay.seen_of(3).empty());
    }
    {
        TestRelay quiet;
        quiet.configure([](Behaviour& b) { b.hello = Behaviour::Hello::Silent; });
        RelayRun run(udp_params(quiet));
        ASSERT_TRUE(run.wait<event::Down>(1, 2s));
        const auto frames = quiet.seen().size();
        run.send(command::Stop{});
        ASSERT_TRUE(run.wait_finished(ms(60)));
        EXPECT_EQ(quiet.seen().size(), frames);
    }
}

TEST(RelayCycle, NoAddressAndBadUrls) {
    struct Case {
        std::optional<std::string> ws;
        std::string reason_prefix;
    };
    const Case cases[] = {
        {std::nullopt, "no relay address"},
        {"ws://192.0.2.1:80/relay", "ws: plain ws only on loopback"},
        {"http://127.0.0.1:80/", "ws: not a WebSocket URL"},
        {"ws://127.0.0.1:99999/", "ws: bad port in URL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason_prefix);
        RelayParams params;
        params.ticket = "v1.t";
        params.relay.ws = c.ws;
        params.timing = fast_timing();
        RelayRun run(params);
        ASSERT_TRUE(run.wait<event::Down>(1, 1s));
        EXPECT_EQ(run.of<event::Down>().at(0).second.reason, c.reason_prefix);
        run.send(command::Stop{});
        ASSERT_TRUE(run.wait_finished(1s));
    }
}

// ---------------------------------------------------------------- WebSocket

namespace {

RelayParams ws_params(std::string url, std::string ticket = "v1.abc") {
    RelayParams p;
    p.ticket = std::move(ticket);
    p.relay.ws = std::move(url);
    p.timing = fast_timing();
    return p;
}

std::vector<Seen> seen_via(const TestRelay& relay, Transport via, std::uint8_t type) {
    std::vector<Seen> out;
    for (auto& s : relay.seen_of(type))
        if (s.via == via) out.push_back(s);
    return out;
}

}  // namespace

// UDP never answers: three HELLOs an attempt apart, then the WebSocket; once a link came up over it, later cycles
// keep to the WebSocket even after that link failed.
TEST(RelayWs, FallbackAndStayOnWs) {
    TestRelay relay;
    relay.configure([](Behaviour& b) {
        b.udp_silent = true;
        b.pong = false;
    });
    auto params = udp_params(relay);
    params.relay.ws = relay.ws_url();
    RelayRun run(params);

    ASSERT_TRUE(run.wait<event::Up>(1, 3s));
    EXPECT_EQ(run.of<event::Up>().at(0).second.transport, Transport::Ws);
    EXPECT_EQ(run.of<event::Up>().at(0).second.octet, 5);
    const auto udp_hellos = seen_via(relay, Transport::Udp, 1);
    ASSERT_EQ(udp_hellos.size(), 3u);
    for (std::size_t i = 1; i < 3; ++i) EXPECT_GE(since(udp_hellos[i - 1].at, udp_hellos[i].at), ms(145));
    const auto ws_hellos = seen_via(relay, Transport::Ws, 1);
    ASSERT_EQ(ws_hellos.size(), 1u);
    EXPECT_EQ(ws_hellos[0].bytes, udp_hellos[0].bytes);
    EXPECT_GE(since(udp_hellos[2].at, ws_hellos[0].at), ms(145));
    EXPECT_TRUE(run.of<event::Down>().empty());  // the cycle's UDP leg failing is no Down

    // Frames over the WebSocket are the same bytes as over UDP.
    ASSERT_TRUE(relay.wait_for(5, 1, 1s));
    const auto ping = relay.seen_of(5).at(0);
    EXPECT_EQ(ping.via, Transport::Ws);
    EXPECT_EQ(Bytes(ping.bytes.begin(), ping.bytes.begin() + 19), cat({{0x44, 0x01, 0x05}, token_bytes(kToken)}));
    run.send(command::Packet{Bytes{5, 6, 7}, 255});
    ASSERT_TRUE(relay.wait_for(3, 1, 1s));
    EXPECT_EQ(relay.seen_of(3).at(0).bytes, cat({{0x44, 0x01, 0x03}, token_bytes(kToken), {255, 5, 6, 7}}));
    relay.send_text_to_clients("not a frame");
    relay.send_to_clients(deliver(2, Bytes{9}));
    ASSERT_TRUE(run.wait<event::Packet>(1, 1s));
    EXPECT_EQ(run.of<event::Packet>().at(0).second.sealed, Bytes{9});

    // The relay closes the WebSocket: "connection reset", then straight back over the WebSocket, no UDP.
    relay.close_links(true);
    ASSERT_TRUE(run.wait<event::Up>(2, 2s));
    EXPECT_EQ(run.of<event::Down>().at(0).second.reason, "connection reset");
    EXPECT_EQ(run.of<event::Up>().at(1).second.transport, Transport::Ws);
    EXPECT_EQ(seen_via(relay, Transport::Udp, 1).size(), 3u);

    run.send(command::Stop{});
    ASSERT_TRUE(run.wait_finished(1s));
    ASSERT_TRUE(relay.wait_for(7, 1, 1s));
    std::this_thread::sleep_for(ms(100));
    EXPECT_EQ(relay.seen_of(7).size(), 1u);
    EXPECT_EQ(relay.seen().back().bytes, cat({{0x44, 0x01, 0x07}, token_bytes(kToken)}));
}

// The relay closes the link with a close frame and the connection ends before the client's close reply: still
// "connection reset", over plain and secure WebSockets alike, not the error of the reply that follows.
TEST(RelayWs, CloseFrameThenResetReadsConnectionReset) {
    for (bool secure : {false, true}) {
        TestRelay relay;
        auto params = secure ? ws_params("wss://localhost:" + std::to_string(relay.wss_port()) + "/relay")
                             : ws_params(relay.ws_url());
        if (secure) {
            ASSERT_TRUE(pki().ok);
            params.roots_file = pki().ca.string();
        }
        RelayRun run(params);
        ASSERT_TRUE(run.wait<event::Up>(1, 2s)) << secure;
        relay.close_links_then_reset();
        ASSERT_TRUE(run.wait<event::Down>(1, 2s)) << secure;
        EXPECT_EQ(run.of<event::Down>().at(0).second.reason, "connection reset") << secure;
        run.send(command::Stop{});
    }
}

// A message above the size cap ends the link with the client's error; the task reconnects.
TEST(RelayWs, OversizeMessageEndsTheLink) {
    TestRelay relay;
    RelayRun run(ws_params(relay.ws_url()));
    ASSERT_TRUE(run.wait<event::Up>(1, 2s));
    relay.send_to_clients(deliver(3, Bytes(1 << 20, 0x11)));
    ASSERT_TRUE(run.wait<event::Up>(2, 2s));
    const auto down = run.of<event::Down>().at(0).second.reason;
    EXPECT_FALSE(down.empty());
    EXPECT_NE(down, "connection reset");
    EXPECT_TRUE(run.of<event::Packet>().empty());
    run.send(command::Stop{});
}

// Time limits of the WebSocket leg: no answer to HELLO, and a server that never upgrades.
TEST(RelayWs, HandshakeAndConnectLimits) {
    {
        TestRelay relay;
        relay.configure([](Behaviour& b) { b.hello = Behaviour::Hello::Silent; });
        RelayRun run(ws_params(relay.ws_url()));
        ASSERT_TRUE(run.wait<event::Down>(1, 2s));
        EXPECT_EQ(run.of<event::Down>().at(0).second.reason, "ws: no answer");
        EXPECT_GE(since(relay.seen_of(1).at(0).at, run.of<event::Down>().at(0).first), ms(300));
        run.send(command::Stop{});
        ASSERT_TRUE(run.wait_finished(1s));
    }
    {
        asio::io_context io;
        tcp::acceptor mute(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));  // accepts, says nothing
        auto params = ws_params("ws://127.0.0.1:" + std::to_string(mute.local_endpoint().port()) + "/");
        params.timing.ws_connect = ms(300);
        RelayRun run(params);
        ASSERT_TRUE(run.wait<event::Down>(1, 2s));
        EXPECT_EQ(run.of<event::Down>().at(0).second.reason, "ws: timeout");
        EXPECT_GE(since(run.started(), run.of<event::Down>().at(0).first), ms(300));
        EXPECT_LT(since(run.started(), run.of<event::Down>().at(0).first), ms(3000));  // far below the 10 s default
        run.send(command::Stop{});
        ASSERT_TRUE(run.wait_finished(1s));
    }
}

// ---------------------------------------------------------------- WebSocket over TLS

TEST(RelayWss, TrustedThroughTheTestAuthority) {
    ASSERT_TRUE(pki().ok);
    TestRelay relay;
    auto params = ws_params("wss://localhost:" + std::to_string(relay.wss_port()) + "/relay");
    params.roots_file = pki().ca.string();
    RelayRun run(params);
    ASSERT_TRUE(run.wait<event::Up>(1, 3s));
    EXPECT_EQ(run.of<event::Up>().at(0).second.transport, Transport::Ws);
    ASSERT_EQ(relay.seen_of(1).size(), 1u);
    EXPECT_EQ(relay.seen_of(1).at(0).via, Transport::Ws);
    ASSERT_TRUE(run.wait<event::Rtt>(1, 1s));
    run.send(command::Stop{});
    ASSERT_TRUE(run.wait_finished(1s));
    ASSERT_TRUE(relay.wait_for(7, 1, 1s));
}

// Verification is never skipped: a certificate for another name, or from an authority outside the roots, is refused.
TEST(RelayWss, CertificateRefused) {
    ASSERT_TRUE(pki().ok);
    struct Case {
        std::string name;
        std::string host;
        bool test_roots;
    };
    const Case cases[] = {
        {"wrong host name", "127.0.0.1", true},
        {"authority not among the public roots", "localhost", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRelay relay;
        auto params = ws_params("wss://" + c.host + ":" + std::to_string(relay.wss_port()) + "/relay");
        if (c.test_roots) params.roots_file = pki().ca.string();
        RelayRun run(params);
        ASSERT_TRUE(run.wait<event::Down>(1, 3s));
        const auto reason = run.of<event::Down>().at(0).second.reason;
        EXPECT_TRUE(reason.starts_with("ws: ")) << reason;
        EXPECT_NE(reason.find("certificate verify failed"), std::string::npos) << reason;
        EXPECT_TRUE(run.of<event::Up>().empty());
        EXPECT_TRUE(relay.seen().empty());
        EXPECT_EQ(relay.ws_connections(), 0);
        run.send(command::Stop{});
        ASSERT_TRUE(run.wait_finished(1s));
    }
}

// ---------------------------------------------------------------- through the engine

namespace {

class NullDevice : public PacketDevice {
public:
    varkolin::Result<void> start(std::uint8_t) override { return {}; }
    void write(std::span<const std::uint8_t>) override {}
};

// Runs an engine operation on the rig's thread and waits for its result.
template <class T>
T run_on(asio::io_context& io, asio::awaitable<T> op) {
    std::promise<T> done;
    auto result = done.get_future();
    asio::co_spawn(
        io,
        [&done, op = std::move(op)]() mutable -> asio::awaitable<void> {
            T value = co_await std::move(op);
            done.set_value(std::move(value));
        },
        asio::detached);
    return result.get();
}

struct EngineRig {
    asio::thread_pool pool{1};
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::shared_ptr<LanEngine> engine;
    std::thread thread;

    EngineRig() {
        LanEngine::Options options;
        options.relay = run_relay;
        options.relay_timing = fast_timing();
        options.connect_wait = ms(3000);
        engine = LanEngine::create(std::make_shared<NullDevice>(), pool.get_executor(), options);
        thread = std::thread([this] { io.run(); });
    }
    ~EngineRig() {
        io.stop();
        thread.join();
        engine.reset();
        pool.join();
    }

    LanStatus connect(std::uint64_t lobby, std::uint16_t udp_port, std::string ticket = "v1.ticket") {
        ConnectRequest req;
        req.lobby_id = lobby;
        req.address = "10.77.0.5";
        req.ticket = std::move(ticket);
        req.lobby_key = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
        req.relay.udp = UdpEndpoint{"127.0.0.1", udp_port};
        auto r = run_on(io, engine->connect(req));
        EXPECT_TRUE(r.ok());
        return r.ok() ? r.value() : LanStatus{};
    }
};

}  // namespace

// connect answers with what the relay did: Connected, Reconnecting with the reason, or Error with the refusal's
// word; a refusal that ends the relay task at once is never lost on the way to the status.
TEST(RelayEngine, ConnectShowsTheRelaysAnswer) {
    EngineRig rig;
    TestRelay good, silent, refusing;
    silent.configure([](Behaviour& b) { b.hello = Behaviour::Hello::Silent; });

    auto st = rig.connect(1, good.udp_port());
    EXPECT_EQ(st.state, LanState::Connected);
    EXPECT_EQ(st.transport, Transport::Udp);
    EXPECT_FALSE(st.error);
    // The same lobby and address again only passes the new ticket on.
    st = rig.connect(1, good.udp_port(), "v1.renewed");
    EXPECT_EQ(st.state, LanState::Connected);
    ASSERT_TRUE(good.wait_for(1, 2, 1s));
    EXPECT_EQ(good.seen_of(1).at(1).bytes, cat({{0x44, 0x01, 0x01, 0x00, 0x0A}, Bytes{'v', '1', '.', 'r', 'e', 'n',
                                                                                       'e', 'w', 'e', 'd'}}));

    st = rig.connect(2, silent.udp_port());
    EXPECT_EQ(st.state, LanState::Reconnecting);
    EXPECT_EQ(st.error, "unreachable: udp: no answer");
    ASSERT_TRUE(good.wait_for(7, 1, 1s));  // the replaced connection said goodbye

    const std::pair<std::uint8_t, std::string> refusals[] = {{1, "bad_ticket"}, {2, "expired"}, {3, "revoked"},
                                                             {5, "closed"},     {0, "refused"}, {9, "refused"}};
    std::uint64_t lobby = 10;
    for (int round = 0; round < 5; ++round) {
        for (const auto& [code, word] : refusals) {
            SCOPED_TRACE(word);
            refusing.configure([code = code](Behaviour& b) {
                b.hello = Behaviour::Hello::Refuse;
                b.refuse_code = code;
            });
            st = rig.connect(++lobby, refusing.udp_port());
            EXPECT_EQ(st.state, LanState::Error);
            EXPECT_EQ(st.error, word);
            auto refreshed = run_on(rig.io, rig.engine->refresh("v1.next"));
            ASSERT_FALSE(refreshed.ok());
            EXPECT_EQ(refreshed.error().full(), "not connected to a lobby");
        }
    }
}
