// The relay task's protocol over links in memory: the handshake and what does not count in it, asking again,
// refusals, token changes, keep-alive and silence, back-off, and stopping. The far end of each link answers as
// the test's Behaviour says; no socket is opened.
#include <gtest/gtest.h>

#include <atomic>

#include "memory_relay.hpp"
#include "relay_run.hpp"
#include "relay_task.hpp"

using namespace varkolin::lan;
using namespace test_relay;
using namespace memory_relay;
using namespace relay_run;
using namespace std::chrono_literals;

namespace {

// The relay task with the links of `relay`.
RelayRunner on(const MemoryRelay& relay) {
    return [connector = relay.connector()](RelayParams params, std::shared_ptr<CommandChannel> commands,
                                           std::shared_ptr<EventChannel> events) {
        return run_relay_task(std::move(params), std::move(commands), std::move(events), connector);
    };
}

RelayParams udp_params(const MemoryRelay&, std::string ticket = "v1.abc") {
    RelayParams p;
    p.ticket = std::move(ticket);
    p.relay.udp = MemoryRelay::udp_endpoint();
    p.timing = fast_timing();
    return p;
}

}  // namespace

// One link from HELLO to BYE, with every frame checked byte for byte at the relay.
TEST(RelayUdp, LinkCarriesExactFramesAndStopsWithOneBye) {
    MemoryRelay relay;
    relay.configure([](Behaviour& b) {
        b.pong = false;  // the first PINGs go unanswered: they carry "no rtt yet"
    });
    auto params = udp_params(relay, "v1.abc");
    // Periods long enough to tell apart on a busy machine; no silence limit within the test.
    params.timing.keepalive = ms(300);
    params.timing.silence = ms(30000);
    RelayRun run(params, on(relay));

    ASSERT_TRUE(run.wait<event::Up>(1, 30s));
    const auto up = run.of<event::Up>().at(0).second;
    EXPECT_EQ(up.transport, Transport::Udp);
    EXPECT_EQ(up.octet, 5);

    auto hellos = relay.seen_of(1);
    ASSERT_EQ(hellos.size(), 1u);
    EXPECT_EQ(hellos[0].bytes, (Bytes{0x44, 0x01, 0x01, 0x00, 0x06, 'v', '1', '.', 'a', 'b', 'c'}));

    // The first PING leaves right after Up, not a keep-alive period later.
    ASSERT_TRUE(relay.wait_for(5, 1, 30s));
    const auto first_ping = relay.seen_of(5).at(0);
    EXPECT_LT(since(run.of<event::Up>().at(0).first, first_ping.at), ms(150));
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
    ASSERT_TRUE(run.wait<event::Rtt>(1, 30s));
    const auto rtt = run.of<event::Rtt>().at(0).second.ms;
    EXPECT_GE(rtt, 40u);
    EXPECT_LT(rtt, 300u);  // timed from its own PING, not an earlier one
    const auto pings_before = relay.seen_of(5).size();
    ASSERT_TRUE(relay.wait_for(5, pings_before + 1, 30s));
    const auto later_ping = relay.seen_of(5).back().bytes;
    const auto carried = static_cast<std::uint32_t>(later_ping[27] << 8 | later_ping[28]);
    EXPECT_GE(carried, 40u);
    EXPECT_NE(carried, 65535u);

    // A packet goes out as FORWARD with the token and destination.
    run.send(command::Packet{Bytes{1, 2, 3, 4, 5, 6, 7, 8}, 9});
    ASSERT_TRUE(relay.wait_for(3, 1, 30s));
    EXPECT_EQ(relay.seen_of(3).at(0).bytes,
              cat({{0x44, 0x01, 0x03}, token_bytes(kToken), {9, 1, 2, 3, 4, 5, 6, 7, 8}}));

    // A DELIVER comes back as a Packet event.
    relay.send_to_clients(deliver(7, Bytes{0xDE, 0xAD}));
    ASSERT_TRUE(run.wait<event::Packet>(1, 30s));
    const auto packet = run.of<event::Packet>().at(0).second;
    EXPECT_EQ(packet.sender_octet, 7);
    EXPECT_EQ(packet.sealed, (Bytes{0xDE, 0xAD}));

    // Stop: exactly one BYE and then silence, no Down.
    run.send(command::Stop{});
    ASSERT_TRUE(run.wait_finished(30s));
    ASSERT_TRUE(relay.wait_for(7, 1, 30s));
    const auto frames_at_stop = relay.seen().size();
    std::this_thread::sleep_for(ms(1000));  // more than three keep-alive periods
    const auto all = relay.seen();
    EXPECT_EQ(all.size(), frames_at_stop);
    EXPECT_EQ(all.back().bytes, cat({{0x44, 0x01, 0x07}, token_bytes(kToken)}));
    EXPECT_EQ(relay.seen_of(7).size(), 1u);
    EXPECT_TRUE(run.of<event::Down>().empty());
}

// Commands queued behind a Stop do not keep the task alive, and nothing follows the BYE.
TEST(RelayUdp, StopWithCommandsBehindIt) {
    MemoryRelay relay;
    RelayRun run(udp_params(relay), on(relay));
    ASSERT_TRUE(run.wait<event::Up>(1, 30s));
    run.send(command::Stop{});
    // The task may already have taken the Stop and closed its channel; what was queued in time waits behind it.
    for (int i = 0; i < 5; ++i) run.try_send(command::Packet{Bytes{1, 2}, 3});
    ASSERT_TRUE(run.wait_finished(30s));
    ASSERT_TRUE(relay.wait_for(7, 1, 30s));
    std::this_thread::sleep_for(ms(100));
    EXPECT_TRUE(relay.seen_of(3).empty());
    EXPECT_EQ(type_of(relay.seen().back().bytes), 7);
}

// Packets queued together go out in batches but in their order, each its own frame; a Ticket among them goes out
// (as HELLO) between the packets before and after it, and a Stop behind them ends the task after the last one.
TEST(RelayUdp, QueuedPacketsKeepTheirOrderAroundOtherCommands) {
    MemoryRelay relay;
    relay.configure([](Behaviour& b) { b.pong = false; });
    auto params = udp_params(relay);
    params.timing.silence = ms(30000);  // the relay never answers: only the renewed ticket may bring a HELLO
    RelayRun run(params, on(relay));
    ASSERT_TRUE(run.wait<event::Up>(1, 30s));
    const std::size_t hellos_before = relay.seen_of(1).size();
    constexpr int kPackets = 150;  // several batches
    for (int i = 0; i < kPackets; ++i) {
        if (i == 70) {
            ASSERT_TRUE(run.try_send(command::Ticket{"v1.renewed"}));
        }
        ASSERT_TRUE(run.try_send(command::Packet{Bytes{static_cast<std::uint8_t>(i), 0xAA}, 3}));
    }
    ASSERT_TRUE(run.try_send(command::Stop{}));
    ASSERT_TRUE(run.wait_finished(30s));
    ASSERT_TRUE(relay.wait_for(7, 1, 30s));

    std::vector<int> order;  // packet numbers, with -1 for the renewed HELLO
    std::size_t hellos = 0;
    for (const auto& seen : relay.seen()) {
        if (type_of(seen.bytes) == 3) {
            ASSERT_EQ(seen.bytes.size(), 22u);
            EXPECT_EQ(seen.bytes[19], 3);
            EXPECT_EQ(seen.bytes[21], 0xAA);
            order.push_back(seen.bytes[20]);
        } else if (type_of(seen.bytes) == 1 && ++hellos > hellos_before) {
            order.push_back(-1);
        }
    }
    std::vector<int> expected;
    for (int i = 0; i < kPackets; ++i) {
        if (i == 70) expected.push_back(-1);
        expected.push_back(i);
    }
    EXPECT_EQ(order, expected);
    EXPECT_EQ(type_of(relay.seen().back().bytes), 7);
    EXPECT_EQ(relay.seen_of(7).size(), 1u);
}

// A later WELCOME replaces the token of everything sent after it, and tells the engine nothing.
TEST(RelayUdp, SecondWelcomeChangesTheToken) {
    MemoryRelay relay;
    relay.configure([](Behaviour& b) { b.pong = false; });
    auto params = udp_params(relay);
    params.timing.silence = ms(30000);  // the relay never answers a PING here
    RelayRun run(params, on(relay));
    ASSERT_TRUE(run.wait<event::Up>(1, 30s));
    relay.send_to_clients(welcome(kToken2, 77));
    // The PINGs take the new token once the WELCOME is read; a packet sent after that carries it too.
    const auto last_ping_has_new_token = [&] {
        const auto pings = relay.seen_of(5);
        return !pings.empty() &&
               Bytes(pings.back().bytes.begin() + 3, pings.back().bytes.begin() + 19) == token_bytes(kToken2);
    };
    bool taken = false;
    for (const auto end = Clock::now() + 5s; !taken && Clock::now() < end; std::this_thread::sleep_for(ms(10)))
        taken = last_ping_has_new_token();
    ASSERT_TRUE(taken);
    run.send(command::Packet{Bytes{1}, 3});
    ASSERT_TRUE(relay.wait_for(3, 1, 30s));
    const auto forward = relay.seen_of(3).at(0).bytes;
    EXPECT_EQ(Bytes(forward.begin() + 3, forward.begin() + 19), token_bytes(kToken2));
    run.close_commands();  // a closed channel is a Stop
    ASSERT_TRUE(run.wait_finished(30s));
    ASSERT_TRUE(relay.wait_for(7, 1, 30s));
    EXPECT_EQ(relay.seen_of(7).at(0).bytes, cat({{0x44, 0x01, 0x07}, token_bytes(kToken2)}));
    EXPECT_EQ(run.of<event::Up>().size(), 1u);
    EXPECT_EQ(run.events().size(), 1u);
}

// Refusals in the handshake end the task with the code; the WebSocket is not tried and no Down is sent.
TEST(RelayUdp, HandshakeRefusalEndsTheTask) {
    for (std::uint8_t code : {0, 1, 2, 3, 5, 9}) {
        SCOPED_TRACE(int(code));
        MemoryRelay relay;
        relay.configure([&](Behaviour& b) {
            b.hello = Behaviour::Hello::Refuse;
            b.refuse_code = code;
        });
        auto params = udp_params(relay);
        params.relay.ws = MemoryRelay::ws_url();
        RelayRun run(params, on(relay));
        ASSERT_TRUE(run.wait_finished(30s));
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
    MemoryRelay relay;
    Bytes v2_welcome = welcome(kToken2, 9);
    v2_welcome[1] = 0x02;
    relay.configure([&](Behaviour& b) {
        b.hello_script.push_back({refused(4), Bytes{0x44, 0x01, 0x0F}, welcome(kToken2, 8, 23), v2_welcome, pong(1),
                                  welcome(kToken, 6, 24)});
    });
    RelayRun run(udp_params(relay), on(relay));
    ASSERT_TRUE(run.wait<event::Up>(1, 30s));
    EXPECT_EQ(run.of<event::Up>().at(0).second.octet, 6);
    EXPECT_EQ(relay.seen_of(1).size(), 1u);
    ASSERT_TRUE(relay.wait_for(5, 1, 30s));
    const auto ping = relay.seen_of(5).at(0).bytes;
    EXPECT_EQ(Bytes(ping.begin() + 3, ping.begin() + 19), token_bytes(kToken));
}

// Code 4 in the handshake is ignored: three HELLOs, each waited for its full limit, then "udp: no answer".
TEST(RelayUdp, AskAgainInHandshakeIsNoAnswer) {
    MemoryRelay relay;
    relay.configure([](Behaviour& b) {
        b.hello = Behaviour::Hello::Refuse;
        b.refuse_code = 4;
    });
    auto params = udp_params(relay);
    // The next round of HELLOs waits out the backoff: long enough that a slow reader still counts one round.
    params.timing.backoff_first = params.timing.backoff_max = std::chrono::minutes(10);
    RelayRun run(params, on(relay));
    ASSERT_TRUE(run.wait<event::Down>(1, 30s));
    EXPECT_EQ(run.of<event::Down>().at(0).second.reason, "udp: no answer");
    const auto hellos = relay.seen_of(1);
    ASSERT_EQ(hellos.size(), 3u);
    for (std::size_t i = 1; i < hellos.size(); ++i) {
        // Each attempt waits out its 150 ms (the relay's clock sees the HELLOs arrive with some jitter).
        EXPECT_GE(since(hellos[i - 1].at, hellos[i].at), ms(100));
        EXPECT_LT(since(hellos[i - 1].at, hellos[i].at), ms(1000));
    }
    EXPECT_TRUE(run.of<event::Refused>().empty());
    EXPECT_FALSE(run.finished());
}

// On a link: a 3-byte REFUSED is ignored, code 4 is answered with HELLO, another code ends the task.
TEST(RelayUdp, RefusalsOnTheLink) {
    MemoryRelay relay;
    RelayRun run(udp_params(relay, "v1.first"), on(relay));
    ASSERT_TRUE(run.wait<event::Up>(1, 30s));
    run.send(command::Ticket{"v1.second"});
    ASSERT_TRUE(relay.wait_for(1, 2, 30s));
    EXPECT_EQ(relay.seen_of(1).at(1).bytes,
              cat({{0x44, 0x01, 0x01, 0x00, 0x09}, Bytes{'v', '1', '.', 's', 'e', 'c', 'o', 'n', 'd'}}));

    relay.send_to_clients(Bytes{0x44, 0x01, 0x0F});
    relay.send_to_clients(refused(4));
    ASSERT_TRUE(relay.wait_for(1, 3, 30s));
    EXPECT_EQ(relay.seen_of(1).at(2).bytes, relay.seen_of(1).at(1).bytes);  // the current ticket
    EXPECT_FALSE(run.finished());

    relay.send_to_clients(refused(2));
    ASSERT_TRUE(run.wait_finished(30s));
    ASSERT_EQ(run.of<event::Refused>().size(), 1u);
    EXPECT_EQ(run.of<event::Refused>().at(0).second.code, 2);
    EXPECT_TRUE(run.of<event::Down>().empty());
    std::this_thread::sleep_for(ms(50));
    EXPECT_TRUE(relay.seen_of(7).empty());  // a refused link gets no BYE
}

namespace {

// Links of `relay` whose next batch of frames, once the test asks, fails after its first frame, as a send the system
// refuses part-way.
class RefusingConnector final : public RelayConnector {
public:
    explicit RefusingConnector(const MemoryRelay& relay) : inner_(relay.connector()) {}
    void refuse_next_batch() { refuse_ = true; }

    asio::awaitable<Result<std::unique_ptr<RelayLink>>> open_udp(const UdpEndpoint& at) override {
        auto link = co_await inner_->open_udp(at);
        if (!link) co_return std::move(link).error();
        co_return std::unique_ptr<RelayLink>(std::make_unique<Link>(std::move(*link), refuse_));
    }
    asio::awaitable<Result<std::unique_ptr<RelayLink>>> open_ws(const std::string& url, ms limit) override {
        co_return co_await inner_->open_ws(url, limit);
    }

private:
    class Link final : public RelayLink {
    public:
        Link(std::unique_ptr<RelayLink> inner, std::atomic<bool>& refuse) : inner_(std::move(inner)), refuse_(refuse) {}
        Transport kind() const override { return inner_->kind(); }
        asio::awaitable<Result<varkolin::frame::Bytes>> recv() override { return inner_->recv(); }
        asio::awaitable<Result<void>> send(asio::const_buffer head, asio::const_buffer tail) override {
            return inner_->send(head, tail);
        }
        asio::awaitable<Result<void>> send_many(std::span<const OutFrame> frames, std::size_t& sent) override {
            if (frames.size() < 2 || !refuse_.exchange(false)) co_return co_await inner_->send_many(frames, sent);
            co_await inner_->send(frames[0].head, frames[0].tail);
            sent = 1;
            co_return varkolin::Error("Operation not permitted");
        }
        void abort() override { inner_->abort(); }
        void close() override { inner_->close(); }

    private:
        std::unique_ptr<RelayLink> inner_;
        std::atomic<bool>& refuse_;
    };

    std::shared_ptr<RelayConnector> inner_;
    std::atomic<bool> refuse_{false};
};

}  // namespace

// Each packet made for the task counts once: `sent` as it leaves for the relay, `dropped` when a send fails under it
// (the ones after the failure in its batch), when the channel refuses it, or when the task ends with it still queued
// (behind a Stop).
TEST(RelayUdp, QueuedPacketsCountOnceEach) {
    MemoryRelay relay;
    relay.configure([](Behaviour& b) { b.pong = false; });
    auto params = udp_params(relay);
    params.timing.silence = ms(30000);
    params.sent = std::make_shared<std::atomic<std::uint64_t>>(0);
    params.dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
    const auto sent = params.sent;
    const auto dropped = params.dropped;
    auto connector = std::make_shared<RefusingConnector>(relay);
    std::uint64_t made = 0;
    {
        RelayRun run(params, [connector](RelayParams p, std::shared_ptr<CommandChannel> commands,
                                         std::shared_ptr<EventChannel> events) {
            return run_relay_task(std::move(p), std::move(commands), std::move(events), connector);
        });
        auto queue = [&](int n) {
            // One the channel refuses (closed after the Stop) is dropped too, by its mark.
            for (int i = 0; i < n; ++i, ++made)
                (void)run.try_send(command::Packet{Bytes{static_cast<std::uint8_t>(i)}, 3, {}, UnsentMark(dropped)});
        };
        ASSERT_TRUE(run.wait<event::Up>(1, 30s));
        queue(10);
        ASSERT_TRUE(relay.wait_for(3, 10, 30s));
        EXPECT_EQ(sent->load(), 10u);

        // A batch that fails after its first frame ends the link; the rest of that batch is lost, what waits behind
        // it goes out on the next link.
        connector->refuse_next_batch();
        queue(kCommandCapacity / 2);
        ASSERT_TRUE(run.wait<event::Up>(2, 30s));
        ASSERT_TRUE(run.wait<event::Down>(1, 30s));
        const auto give_up = std::chrono::steady_clock::now() + 30s;
        while ((sent->load() + dropped->load() < made || relay.seen_of(3).size() < sent->load()) &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(ms(5));
        EXPECT_GT(dropped->load(), 0u);
        EXPECT_EQ(sent->load(), relay.seen_of(3).size());
        EXPECT_EQ(sent->load() + dropped->load(), made);

        run.send(command::Stop{});
        queue(5);  // behind the Stop, as far as the channel still takes them
        ASSERT_TRUE(run.wait_finished(30s));
    }
    EXPECT_EQ(sent->load(), relay.seen_of(3).size());
    EXPECT_EQ(sent->load() + dropped->load(), made);
}

// A full event channel costs packets, never the link: the link loop goes on, and Down waits for room. Every
// packet lost so counts in the engine's `dropped`.
TEST(RelayUdp, FullEventChannel) {
    MemoryRelay relay;
    relay.configure([](Behaviour& b) { b.pong = false; });
    auto params = udp_params(relay);
    params.dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
    const auto dropped = params.dropped;
    RelayRun run(std::move(params), on(relay), 2, false);
    ASSERT_TRUE(relay.wait_for(5, 1, 30s));  // linked: Up is in the channel
    for (std::uint8_t octet = 1; octet <= 5; ++octet) relay.send_to_clients(deliver(octet, Bytes{octet}));
    // Room for one packet beside Up: the other four are refused by the channel and counted.
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (dropped->load() < 4 && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(ms(5));
    EXPECT_EQ(dropped->load(), 4u);
    const auto pings = relay.seen_of(5).size();
    ASSERT_TRUE(relay.wait_for(5, pings + 2, 30s));  // still pinging with the channel full
    std::this_thread::sleep_for(ms(400));            // past the silence limit: the Down is waiting for room
    run.start_drain();
    ASSERT_TRUE(run.wait<event::Down>(1, 30s));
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

// A silent relay ends the link with "relay stopped answering" and the next cycle starts at once, over UDP again.
// A PONG echoing a time in the future gives 0 and still counts as a sign of life. The silence limit is long enough
// that a stalled thread cannot end a link the relay keeps answering, and far enough from the default to tell them.
TEST(RelayUdp, KeepAliveAndSilence) {
    MemoryRelay relay;
    relay.configure([](Behaviour& b) { b.pong_echo = std::uint64_t{1} << 60; });
    auto params = udp_params(relay);
    const ms limit(3000);
    params.timing.silence = limit;
    params.timing.backoff_first = ms(10000);  // what a back-off after the link would cost
    params.timing.backoff_max = ms(10000);
    const auto keepalive = params.timing.keepalive;
    RelayRun run(params, on(relay));
    ASSERT_TRUE(run.wait<event::Up>(1, 30s));

    // Each PING carries the time the task sent it. The link outlives the limit once PINGs were sent further apart
    // than it: only the PONGs can have kept it.
    auto sent_at = [](const Seen& ping) { return varkolin::frame::read_u64(ping.bytes.data() + 19); };
    ASSERT_TRUE(relay.wait_for(5, 1, 30s));
    const auto first_sent = sent_at(relay.seen_of(5).at(0));
    const auto past = static_cast<std::uint64_t>((limit + keepalive).count());
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (sent_at(relay.seen_of(5).back()) - first_sent <= past && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(ms(20));
    const auto pings = relay.seen_of(5);
    ASSERT_GT(sent_at(pings.back()) - first_sent, past);
    EXPECT_EQ(relay.seen_of(1).size(), 1u);  // one HELLO: still the first link
    EXPECT_TRUE(run.of<event::Down>().empty());
    ASSERT_FALSE(run.of<event::Rtt>().empty());
    EXPECT_EQ(run.of<event::Rtt>().at(0).second.ms, 0u);
    // Stamped by the task as it sent them: a late tick starts the period again instead of a burst of catch-up
    // PINGs, which would show as gaps near zero.
    for (std::size_t i = 1; i < pings.size(); ++i)
        EXPECT_GE(sent_at(pings[i]) - sent_at(pings[i - 1]), static_cast<std::uint64_t>(keepalive.count() / 2));

    // The relay answers every PING it notes before it falls silent, at or after the time it notes it; so the link
    // cannot end sooner than the silence limit after the last PING noted before this point, however late any
    // thread runs, and the default limit would not end it sooner than the default.
    const auto answered_from = relay.seen_of(5).back().at;
    relay.configure([](Behaviour& b) { b.pong = false; });
    ASSERT_TRUE(run.wait<event::Down>(1, 30s));
    const auto down = run.of<event::Down>().at(0);
    EXPECT_EQ(down.second.reason, "relay stopped answering");
    EXPECT_GE(since(answered_from, down.first), limit);
    EXPECT_LT(since(answered_from, down.first), RelayTiming{}.silence);  // ended by the limit, not the default
    // No back-off after a link: the next HELLO over UDP follows at once; after the back-off it could come no sooner
    // than the limit and the back-off after the last PING answered.
    ASSERT_TRUE(relay.wait_for(1, 2, 30s));
    EXPECT_LT(since(answered_from, relay.seen_of(1).at(1).at), limit + params.timing.backoff_first);
    ASSERT_TRUE(run.wait<event::Up>(2, 30s));
    EXPECT_EQ(run.of<event::Up>().at(1).second.transport, Transport::Udp);
}

namespace {

// Over a WebSocket the relay refuses, with back-off waits of `first` doubling to `longest`.
RelayParams refused_ws_params(MemoryRelay& relay, ms first, ms longest) {
    relay.configure([](Behaviour& b) { b.ws_reject = true; });
    RelayParams params;
    params.ticket = "v1.t";
    params.relay.ws = MemoryRelay::ws_url();
    params.timing = fast_timing();
    params.timing.backoff_first = first;
    params.timing.backoff_max = longest;
    return params;
}

}  // namespace

// Failed cycles wait 1, 2, 4, 8, 10, 10 steps. Each wait is seen between two Down events as logged, so a gap may
// come out short or long by however late one of them was logged: the bounds tell a step from its neighbours (half
// and twice it), not its precision.
TEST(RelayBackoff, Schedule) {
    MemoryRelay relay;
    RelayRun run(refused_ws_params(relay, ms(300), ms(3000)), on(relay));

    ASSERT_TRUE(run.wait<event::Down>(7, 60s));
    auto downs = run.of<event::Down>();
    EXPECT_TRUE(downs.at(0).second.reason.starts_with("ws: ")) << downs.at(0).second.reason;
    const int expected[] = {300, 600, 1200, 2400, 3000, 3000};
    for (std::size_t i = 0; i < 6; ++i) {
        const auto gap = since(downs[i].first, downs[i + 1].first);
        EXPECT_GE(gap, ms(expected[i] * 3 / 4)) << i;
        EXPECT_LT(gap, ms(expected[i] * 3 / 2 + 250)) << i;  // short of the step after it
    }
    run.send(command::Stop{});
    ASSERT_TRUE(run.wait_finished(30s));
}

// A link that comes up starts the sequence again: the cycle after it begins at once, and when that one fails the
// wait is the first step, not the one the failures before the link had reached. Timed by the relay's note of each
// connection attempt: a wait never ends early, so an attempt after a wait comes at least that wait after the
// moment it began; lateness on a busy machine only lengthens a gap, and the bounds leave it a whole step.
TEST(RelayBackoff, ResetAtUp) {
    const ms first(3000);
    MemoryRelay relay;
    RelayRun run(refused_ws_params(relay, first, 8 * first), on(relay));
    ASSERT_TRUE(run.wait<event::Down>(1, 30s));  // waiting the first step; the next wait would be twice it

    relay.configure([](Behaviour& b) { b.ws_reject = false; });
    ASSERT_TRUE(run.wait<event::Up>(1, 30s));
    const auto before = run.of<event::Down>().size();
    const auto attempts_before = relay.ws_attempts().size();
    relay.configure([](Behaviour& b) { b.ws_reject = true; });
    const auto cut = Clock::now();
    relay.close_links();
    ASSERT_TRUE(run.wait<event::Down>(before + 3, 60s));
    const auto downs = run.of<event::Down>();
    EXPECT_EQ(downs.at(before).second.reason, "connection reset");
    const auto attempts = relay.ws_attempts();
    ASSERT_GE(attempts.size(), attempts_before + 2);
    // At once: any wait would put the attempt at least the first step after the cut.
    EXPECT_LT(since(cut, attempts[attempts_before]), first);
    const auto gap = since(attempts[attempts_before], attempts[attempts_before + 1]);
    EXPECT_GE(gap, first);
    EXPECT_LT(gap, 2 * first);  // the first step again, not the doubled one the failures before the link reached
    run.send(command::Stop{});
    ASSERT_TRUE(run.wait_finished(30s));
}

// During back-off: a Ticket changes the next HELLO, a Packet is discarded, Stop ends the task without a frame.
TEST(RelayBackoff, CommandsDuringBackoff) {
    MemoryRelay relay;
    relay.configure([](Behaviour& b) { b.hello = Behaviour::Hello::Silent; });
    auto params = udp_params(relay, "v1.old");
    params.timing.udp_attempt = ms(30);
    params.timing.backoff_first = ms(3000);  // room for this thread's commands to arrive within the wait
    {
        RelayRun run(params, on(relay));
        ASSERT_TRUE(run.wait<event::Down>(1, 30s));
        run.send(command::Ticket{"v1.new"});
        run.send(command::Packet{Bytes{1, 2, 3}, 4});
        relay.configure([](Behaviour& b) { b.hello = Behaviour::Hello::Welcome; });
        ASSERT_TRUE(run.wait<event::Up>(1, 30s));
        const auto hellos = relay.seen_of(1);
        ASSERT_EQ(hellos.size(), 4u);
        EXPECT_EQ(hellos.back().bytes, cat({{0x44, 0x01, 0x01, 0x00, 0x06}, Bytes{'v', '1', '.', 'n', 'e', 'w'}}));
        std::this_thread::sleep_for(ms(100));
        EXPECT_TRUE(relay.seen_of(3).empty());
    }
    {
        MemoryRelay quiet;
        quiet.configure([](Behaviour& b) { b.hello = Behaviour::Hello::Silent; });
        auto quiet_params = udp_params(quiet);
        quiet_params.timing.backoff_first = ms(10000);
        quiet_params.timing.backoff_max = ms(10000);
        RelayRun run(quiet_params, on(quiet));
        ASSERT_TRUE(run.wait<event::Down>(1, 30s));
        const auto frames = quiet.seen().size();
        run.send(command::Stop{});
        ASSERT_TRUE(run.wait_finished(ms(3000)));  // not after the 10 s back-off
        EXPECT_EQ(quiet.seen().size(), frames);
    }
}
