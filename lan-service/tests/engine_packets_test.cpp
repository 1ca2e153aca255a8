// The engine's packet path: what goes out to the relay and what comes in to the device, and how each packet
// counts.
#include "engine_fixture.hpp"

#include <cerrno>

#include "memory_relay.hpp"
#include "relay_run.hpp"
#include "relay_task.hpp"
#include "scripted_out.hpp"

using namespace engine_test;
using testing::HasSubstr;
namespace frame = varkolin::frame;

namespace {

// A packet refused here counts as dropped at once; one queued for the relay task counts when that task has sent it
// (or dropped it), which this fake relay task never does.
TEST_F(EngineTest, OutboundCountersAndFrames) {
    engine->send_outbound(test::Ip{}.build());  // no session: nothing takes it
    EXPECT_EQ(engine->status().sent, 0u);
    EXPECT_EQ(engine->status().dropped, 1u);

    relay.first_events = {event::Up{Transport::Udp, 5}};
    ASSERT_TRUE(await(engine->connect(request())));
    test::Ip blocked;
    blocked.dport = 8080;
    engine->send_outbound(blocked.build());
    engine->send_outbound(test::Ip{}.build());
    test::Ip bcast;
    bcast.dst = {10, 77, 0, 255};
    engine->send_outbound(bcast.build());
    EXPECT_EQ(engine->status().sent, 0u);
    EXPECT_EQ(engine->status().dropped, 2u);
    std::vector<std::uint8_t> huge(65536, 0);
    engine->send_outbound(huge);
    EXPECT_EQ(engine->status().dropped, 3u);

    ASSERT_TRUE(eventually([&] {
        std::lock_guard l(relay.mutex);
        return relay.tasks[0]->got.size() == 2;
    }));
    std::lock_guard l(relay.mutex);
    const auto& unicast = std::get<command::Packet>(relay.tasks[0]->got[0]);
    EXPECT_EQ(unicast.dest_octet, 2);
    EXPECT_EQ(std::get<command::Packet>(relay.tasks[0]->got[1]).dest_octet, 255);
    // The member at .2 with the same key opens it with our octet as associated data.
    LobbyKey key;
    key.fill(0x11);
    std::vector<std::uint8_t> opened;
    ASSERT_TRUE(open_packet(key, 5, unicast.sealed, opened));
    EXPECT_EQ(opened, test::Ip{}.build());
}

TEST_F(EngineTest, FullCommandChannelDropsWithoutWaiting) {
    relay.first_events = {event::Up{Transport::Udp, 5}};
    relay.read_commands = false;
    ASSERT_TRUE(await(engine->connect(request())));
    const auto packet = test::Ip{}.build();
    for (std::size_t i = 0; i < kCommandCapacity + 5; ++i) engine->send_outbound(packet);
    EXPECT_EQ(engine->status().sent, 0u);  // queued, not sent yet
    EXPECT_EQ(engine->status().dropped, 5u);
    relay.drain = true;
}

TEST_F(EngineTest, DeliveredPacketsAreOpenedFilteredAndWritten) {
    relay.first_events = {event::Up{Transport::Udp, 5}};
    ASSERT_TRUE(await(engine->connect(request())));
    LobbyKey key;
    key.fill(0x11);
    test::Ip in;
    in.src = {10, 77, 0, 2};
    in.dst = {10, 77, 0, 5};
    const auto packet = in.build();
    std::vector<std::uint8_t> sealed;
    seal_packet(key, 2, packet, sealed);

    send_event(0, event::Packet{sealed, 2});                              // accepted
    send_event(0, event::Packet{sealed, 3});                              // sealed by .2, named .3: does not open
    send_event(0, event::Packet{std::vector<std::uint8_t>{1, 2, 3}, 2});  // too short
    test::Ip blocked = in;
    blocked.dport = 8080;
    std::vector<std::uint8_t> sealed_blocked;
    seal_packet(key, 2, blocked.build(), sealed_blocked);
    send_event(0, event::Packet{sealed_blocked, 2});  // opens, refused by the filter
    test::Ip spoofed = in;
    spoofed.src = {10, 77, 0, 9};
    std::vector<std::uint8_t> sealed_spoofed;
    seal_packet(key, 2, spoofed.build(), sealed_spoofed);
    send_event(0, event::Packet{sealed_spoofed, 2});  // inner source is not the sender

    EXPECT_TRUE(eventually([&] { return engine->status().dropped == 4u; }));
    EXPECT_EQ(engine->status().received, 1u);
    std::lock_guard l(device->mutex);
    ASSERT_EQ(device->written.size(), 1u);
    EXPECT_EQ(device->written[0], packet);
}

TEST_F(EngineTest, SinkReachesTheEngineOnlyWhileItExists) {
    PacketSink sink;
    sink(test::Ip{}.build());  // not attached yet: ignored
    sink.attach(engine);
    relay.first_events = {event::Up{Transport::Udp, 5}};
    ASSERT_TRUE(await(engine->connect(request())));
    sink(test::Ip{}.build());
    auto task = relay.task(0);
    ASSERT_TRUE(task);
    EXPECT_TRUE(eventually([&] {
        std::lock_guard l(relay.mutex);
        return task->got.size() == 1;
    }));
    EXPECT_EQ(engine->status().dropped, 0u);
}

// The packets of `DeliveredPacketsAreOpenedFilteredAndWritten`, sealed by the member at .2 for the member at .5.
struct Deliveries {
    LobbyKey key = [] {
        LobbyKey k;
        k.fill(0x11);
        return k;
    }();
    std::vector<std::uint8_t> sealed(const test::Ip& ip) const {
        std::vector<std::uint8_t> out;
        seal_packet(key, 2, ip.build(), out);
        return out;
    }
    static test::Ip inbound(std::uint16_t sport = 50000) {
        test::Ip in;
        in.src = {10, 77, 0, 2};
        in.dst = {10, 77, 0, 5};
        in.sport = sport;
        return in;
    }
};

// A connection made by the engine hands its relay task a delivery: what the task delivers is opened, filtered and
// counted at once, held, and written to the device a batch at a time when the task flushes, or when a batch is full.
TEST_F(EngineTest, DeliveryOnTheRelayTaskWritesBatches) {
    relay.first_events = {event::Up{Transport::Udp, 5}};
    ASSERT_TRUE(await(engine->connect(request())));
    auto task = relay.task(0);
    ASSERT_TRUE(task && task->params.delivery);
    DeliveredPackets& delivery = *task->params.delivery;
    const Deliveries d;

    struct Case {
        const char* what;
        std::vector<std::uint8_t> sealed;
        std::uint8_t sender;
        bool accepted;
    };
    test::Ip blocked = Deliveries::inbound();
    blocked.dport = 8080;
    test::Ip spoofed = Deliveries::inbound();
    spoofed.src = {10, 77, 0, 9};
    const std::vector<Case> cases = {
        {"accepted", d.sealed(Deliveries::inbound(1)), 2, true},
        {"named by another sender", d.sealed(Deliveries::inbound()), 3, false},
        {"too short", {1, 2, 3}, 2, false},
        {"refused by the filter", d.sealed(blocked), 2, false},
        {"inner source not the sender", d.sealed(spoofed), 2, false},
        {"accepted too", d.sealed(Deliveries::inbound(2)), 2, true},
    };
    for (const auto& c : cases) delivery.deliver(c.sender, c.sealed);
    EXPECT_EQ(engine->status().received, 2u);
    EXPECT_EQ(engine->status().dropped, 4u);
    {
        std::lock_guard l(device->mutex);
        EXPECT_TRUE(device->written.empty()) << "held until the flush";
    }
    delivery.flush();
    {
        std::lock_guard l(device->mutex);
        EXPECT_EQ(device->batches, std::vector<std::size_t>{2});
        ASSERT_EQ(device->written.size(), 2u);
        EXPECT_EQ(device->written[0], Deliveries::inbound(1).build());
        EXPECT_EQ(device->written[1], Deliveries::inbound(2).build());
        device->written.clear();
        device->batches.clear();
    }

    // A full batch goes without waiting for the flush; every packet keeps its place.
    for (std::uint16_t i = 0; i < kDeviceBatch + 1; ++i)
        delivery.deliver(2, d.sealed(Deliveries::inbound(static_cast<std::uint16_t>(100 + i))));
    delivery.flush();
    delivery.flush();  // nothing held: nothing written
    std::lock_guard l(device->mutex);
    EXPECT_EQ(device->batches, (std::vector<std::size_t>{kDeviceBatch, 1}));
    ASSERT_EQ(device->written.size(), kDeviceBatch + 1);
    for (std::uint16_t i = 0; i < kDeviceBatch + 1; ++i)
        EXPECT_EQ(device->written[i], Deliveries::inbound(static_cast<std::uint16_t>(100 + i)).build()) << i;
    EXPECT_EQ(engine->status().received, 2u + kDeviceBatch + 1);
}

// While the relay task keeps the connection's forward path open, a packet from the local side goes out on this
// thread as a FORWARD frame. What that way cannot take goes to the relay task, and every packet after it follows it
// there until the relay task has sent it, so none overtakes another; a failed send (a firewall's refusal as any
// other) closes the way and is kept for the relay task to end the link with.
TEST_F(EngineTest, OutboundTakesTheOpenForwardPathInOrder) {
    relay.first_events = {event::Up{Transport::Udp, 5}};
    ASSERT_TRUE(await(engine->connect(request())));
    auto task = relay.task(0);
    ASSERT_TRUE(task && task->params.forward);
    ForwardPath& forward = *task->params.forward;
    auto log = std::make_shared<test::ScriptedOut::Log>();
    log->answers = {0, EAGAIN, 0, EPERM};
    frame::SessionToken token;
    token.fill(0x5A);
    forward.open(std::make_unique<test::ScriptedOut>(log), token);

    // Each packet told apart by its source port.
    auto packet = [](std::uint16_t port) {
        test::Ip ip;
        ip.sport = port;
        return ip.build();
    };
    auto port_of = [](std::span<const std::uint8_t> sealed) {
        std::vector<std::uint8_t> opened;
        EXPECT_TRUE(open_packet(Deliveries{}.key, 5, sealed, opened));
        return opened.size() > 21 ? opened[20] << 8 | opened[21] : -1;
    };
    auto datagram_ports = [&] {
        std::lock_guard l(log->mutex);
        std::vector<int> ports;
        for (const auto& d : log->datagrams) ports.push_back(port_of(std::span(d).subspan(frame::kForwardHeader)));
        return ports;
    };
    auto queued_ports = [&] {
        std::lock_guard l(relay.mutex);
        std::vector<int> ports;
        for (const auto& c : task->got) ports.push_back(port_of(std::get<command::Packet>(c).sealed.view()));
        return ports;
    };

    struct Step {
        const char* what;
        std::uint16_t port;
        std::uint64_t sent;       // this way, and by the relay task
        std::vector<int> tried;   // every datagram this way so far
        std::vector<int> queued;  // with the relay task, in order
        bool relay_task_sends;    // afterwards
    };
    const Step steps[] = {
        {"sent this way", 1, 1, {1}, {}, false},
        {"socket full: queued", 2, 1, {1, 2}, {2}, false},
        {"one waits with the relay task: this one follows it", 3, 1, {1, 2}, {2, 3}, true},
        {"the relay task has sent them: this way again", 4, 4, {1, 2, 4}, {}, false},
        {"refused by the system: queued, the link to end", 5, 4, {1, 2, 4, 5}, {5}, false},
        {"the failed send closed this way", 6, 4, {1, 2, 4, 5}, {5, 6}, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        engine->send_outbound(packet(step.port));
        EXPECT_EQ(engine->status().sent, step.sent);
        EXPECT_EQ(engine->status().dropped, 0u);
        EXPECT_EQ(datagram_ports(), step.tried);
        // The fake relay task takes the channel's packets in order, so once the last one queued is there, all are.
        if (!step.queued.empty()) {
            EXPECT_TRUE(eventually([&] { return queued_ports() == step.queued; }));
        }
        EXPECT_EQ(queued_ports(), step.queued);
        if (step.relay_task_sends) relay.send_taken(0);
    }
    EXPECT_EQ(forward.take_failure(), EPERM);
    // FORWARD: the header with the token and the destination .2, then the packet sealed by .5.
    std::lock_guard l(log->mutex);
    const auto& d = log->datagrams.front();
    std::array<std::uint8_t, frame::kForwardHeader> header;
    frame::write_forward_header(header, token, 2);
    ASSERT_GT(d.size(), header.size());
    EXPECT_TRUE(std::equal(header.begin(), header.end(), d.begin()));
}

// A burst the device reads is held and goes out at its end, in one send, each packet counted as it fared there;
// a full burst goes without waiting for the end, and a burst sealed for a connection that is gone goes nowhere and
// counts as dropped.
TEST_F(EngineTest, HeldBurstGoesOutAtItsEnd) {
    relay.first_events = {event::Up{Transport::Udp, 5}};
    ASSERT_TRUE(await(engine->connect(request())));
    auto task = relay.task(0);
    ASSERT_TRUE(task && task->params.forward);
    auto log = std::make_shared<test::ScriptedOut::Log>();
    log->answers = {0, 0, 0, EAGAIN};
    task->params.forward->open(std::make_unique<test::ScriptedOut>(log), frame::SessionToken{});
    auto datagrams = [&] {
        std::lock_guard l(log->mutex);
        return log->datagrams.size();
    };
    auto queued = [&] {
        std::lock_guard l(relay.mutex);
        return task->got.size();
    };

    test::Ip blocked;
    blocked.dport = 8080;
    for (std::uint16_t i = 0; i < 5; ++i) {
        test::Ip ip;
        ip.sport = static_cast<std::uint16_t>(40000 + i);
        engine->send_outbound_held(ip.build());
        if (i == 2) engine->send_outbound_held(blocked.build());  // refused at once
    }
    EXPECT_EQ(datagrams(), 0u) << "held until the burst ends";
    EXPECT_EQ(engine->status().sent, 0u);
    EXPECT_EQ(engine->status().dropped, 1u);

    engine->flush_outbound();
    // Three sent, then the socket full: that one and the last go to the relay task, which counts them.
    EXPECT_EQ(datagrams(), 4u);
    EXPECT_EQ(engine->status().sent, 3u);
    EXPECT_EQ(engine->status().dropped, 1u);
    EXPECT_TRUE(eventually([&] { return queued() == 2; }));
    {
        // The two left over, in their order: the fourth and fifth packets.
        std::lock_guard l(relay.mutex);
        ASSERT_EQ(task->got.size(), 2u);
        for (std::size_t k = 0; k < task->got.size(); ++k) {
            std::vector<std::uint8_t> opened;
            ASSERT_TRUE(open_packet(Deliveries{}.key, 5, std::get<command::Packet>(task->got[k]).sealed, opened));
            EXPECT_EQ(opened[20] << 8 | opened[21], 40003 + static_cast<int>(k));
        }
    }
    relay.send_taken(0);
    EXPECT_EQ(engine->status().sent, 5u);

    for (std::size_t i = 0; i < kOutboundBurst; ++i) engine->send_outbound_held(test::Ip{}.build());
    EXPECT_EQ(datagrams(), 4u + kOutboundBurst) << "a full burst goes at once";
    engine->flush_outbound();  // nothing held
    EXPECT_EQ(datagrams(), 4u + kOutboundBurst);
    EXPECT_EQ(engine->status().sent, 5u + kOutboundBurst);

    // Held across a disconnect: sealed for the session that ended, so not sent: dropped.
    engine->send_outbound_held(test::Ip{}.build());
    await(engine->disconnect());
    engine->flush_outbound();
    EXPECT_EQ(datagrams(), 4u + kOutboundBurst);
    EXPECT_EQ(engine->status().sent, 5u + kOutboundBurst);
    EXPECT_EQ(engine->status().dropped, 2u);
}

// Every packet the device hands over counts once: `sent` when it left for the relay (a FORWARD the relay got),
// `dropped` when it went nowhere. The engine runs the relay task itself, on links in memory: first to a relay that
// never answers (what waits for a link is discarded in the back-off), then to one that carries the packets, each
// connection ended with a burst still held and packets still queued; and packets come while no connection exists.
TEST_F(EngineTest, CountersAddUpToThePacketsRead) {
    using test_relay::Behaviour;
    auto memory = std::make_shared<memory_relay::MemoryRelay>();
    engine =
        LanEngine::create(device, io.get_executor(), pool.get_executor(),
                          LanEngine::Options{.relay =
                                                 [memory](RelayParams params, std::shared_ptr<CommandChannel> commands,
                                                          std::shared_ptr<EventChannel> events) {
                                                     return run_relay_task(std::move(params), std::move(commands),
                                                                           std::move(events), memory->connector());
                                                 },
                                             .relay_timing = relay_run::fast_timing(),
                                             .connect_wait = 30s,
                                             .loopback_relays = kLoopback});

    std::uint64_t read = 0;  // packets handed over as the device hands them: alone, or in bursts
    auto read_packets = [&](std::uint16_t n) {
        for (std::uint16_t i = 0; i < n; ++i, ++read) {
            test::Ip ip;
            ip.sport = static_cast<std::uint16_t>(40000 + i);
            if (i % 3 == 0)
                engine->send_outbound(ip.build());
            else
                engine->send_outbound_held(ip.build());
        }
        engine->flush_outbound();
    };
    auto forwards = [&] { return memory->seen_of(3).size(); };
    auto adds_up = [&] {
        const auto s = engine->status();
        return s.sent == forwards() && s.sent + s.dropped == read;
    };
    auto counts = [&] {
        const auto s = engine->status();
        return "sent " + std::to_string(s.sent) + ", dropped " + std::to_string(s.dropped) + ", read " +
               std::to_string(read) + ", FORWARDs " + std::to_string(forwards());
    };

    read_packets(5);  // no connection yet
    EXPECT_TRUE(adds_up()) << counts();

    struct Phase {
        const char* what;
        Behaviour::Hello hello;
    };
    const Phase phases[] = {{"a relay that never answers", Behaviour::Hello::Silent},
                            {"a relay that carries them", Behaviour::Hello::Welcome}};
    for (const auto& phase : phases) {
        SCOPED_TRACE(phase.what);
        memory->configure([&](Behaviour& b) { b.hello = phase.hello; });
        ASSERT_TRUE(await(engine->connect(request())));
        read_packets(100);
        if (phase.hello == Behaviour::Hello::Welcome) {
            ASSERT_TRUE(memory->wait_for(3, 1, 30s));
            const auto at_relay = forwards();
            EXPECT_GE(engine->status().sent, at_relay) << "a FORWARD at the relay is counted by then";
        }
        EXPECT_TRUE(eventually(adds_up)) << counts();
        if (phase.hello == Behaviour::Hello::Silent) {
            EXPECT_EQ(engine->status().sent, 0u);
        }
        read_packets(100);
        engine->send_outbound_held(test::Ip{}.build());  // held across the disconnect
        ++read;
        (void)await(engine->disconnect());
        engine->flush_outbound();
        read_packets(5);  // no connection
        EXPECT_TRUE(eventually(adds_up)) << counts();
    }
    EXPECT_GT(engine->status().sent, 0u);
}

}  // namespace
