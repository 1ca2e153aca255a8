// The relay task against a relay of the tests' own, over real loopback sockets: UDP, plain WebSocket and
// WebSocket over TLS with a test certificate authority made at test time.
// The protocol itself is tested over links in memory (relay_protocol_test.cpp); these tests keep to what only
// sockets show: the transports' own limits and errors, TLS trust, and the timings at real speed.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <future>

#include "engine.hpp"
#include "hostile_frames.hpp"
#include "relay_run.hpp"
#include "test_relay.hpp"
#include "transports.hpp"

using namespace varkolin::lan;
using namespace test_relay;
using namespace relay_run;
using namespace std::chrono_literals;
namespace asio = boost::asio;
using boost::asio::ip::tcp;

namespace {

RelayParams udp_params(const TestRelay& relay, std::string ticket = "v1.abc") {
    RelayParams p;
    p.ticket = std::move(ticket);
    p.relay.udp = UdpEndpoint{"127.0.0.1", relay.udp_port()};
    p.timing = fast_timing();
    return p;
}

}  // namespace

// ---------------------------------------------------------------- UDP

// A datagram larger than the receive buffer fails the receive: the link ends and the next cycle begins.
TEST(RelayUdp, OversizeDatagramEndsTheLink) {
    TestRelay relay;
    RelayRun run(udp_params(relay), socket_relay());
    ASSERT_TRUE(run.wait<event::Up>(1, 30s));
    relay.send_to_clients(deliver(3, Bytes(2048 - 4, 0x11)));  // 2048 bytes: fits exactly
    ASSERT_TRUE(run.wait<event::Packet>(1, 30s));
    EXPECT_EQ(run.of<event::Packet>().at(0).second.sealed.size(), 2044u);
    relay.send_to_clients(deliver(3, Bytes(2048 - 3, 0x11)));  // 2049 bytes
    ASSERT_TRUE(run.wait<event::Up>(2, 30s));
    EXPECT_EQ(run.of<event::Down>().at(0).second.reason, std::make_error_code(std::errc::message_size).message());
    EXPECT_EQ(run.of<event::Packet>().size(), 1u);
    run.send(command::Stop{});
    ASSERT_TRUE(run.wait_finished(30s));
}

// Packets queued at once leave in batched sends on the real socket: every one arrives, whole and in order.
TEST(RelayUdp, QueuedPacketsArriveWholeAndInOrder) {
    TestRelay relay;
    relay.configure([](Behaviour& b) { b.pong = false; });
    RelayRun run(udp_params(relay), socket_relay());
    ASSERT_TRUE(run.wait<event::Up>(1, 30s));
    constexpr int kPackets = 64;  // two full batches
    for (int i = 0; i < kPackets; ++i)
        ASSERT_TRUE(run.try_send(command::Packet{Bytes(300, static_cast<std::uint8_t>(i)), 4}));
    ASSERT_TRUE(relay.wait_for(3, kPackets, 30s));
    const auto forwarded = relay.seen_of(3);
    ASSERT_EQ(forwarded.size(), static_cast<std::size_t>(kPackets));
    for (int i = 0; i < kPackets; ++i)
        EXPECT_EQ(forwarded[i].bytes,
                  cat({{0x44, 0x01, 0x03}, token_bytes(kToken), {4}, Bytes(300, static_cast<std::uint8_t>(i))}))
            << "packet " << i;
    run.send(command::Stop{});
    ASSERT_TRUE(run.wait_finished(30s));
}

// At real speed: PING every 3 s, and the link ends 12 to 15 s after the last sign of life.
TEST(RelayRealTime, SilenceCutOffAtRealSpeed) {
    TestRelay relay;
    relay.configure([](Behaviour& b) { b.pong = false; });
    auto params = udp_params(relay);
    params.timing = RelayTiming{};
    RelayRun run(params, socket_relay());
    ASSERT_TRUE(run.wait<event::Up>(1, 30s));
    const auto up_at = run.of<event::Up>().at(0).first;
    ASSERT_TRUE(run.wait<event::Down>(1, 30s));
    const auto down_at = run.of<event::Down>().at(0).first;
    // Timers never fire early, but on a busy machine any of them may fire late: the bounds above tell the 12 to
    // 15 s limit from a 10 s or a 30 s one, not its precision.
    EXPECT_GE(since(up_at, down_at), ms(12000));
    EXPECT_LE(since(up_at, down_at), ms(20000));
    const auto pings = relay.seen_of(5);
    ASSERT_GE(pings.size(), 4u);
    // Seen at the relay, one gap shrinks by however late the relay took the PING before it: their mean tells 3 s
    // from 2 s or 4 s.
    const auto mean_gap = since(pings.front().at, pings.back().at) / static_cast<int>(pings.size() - 1);
    EXPECT_GE(mean_gap, ms(2400));
    EXPECT_LT(mean_gap, ms(4000));
    run.send(command::Stop{});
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
        RelayRun run(params, socket_relay());
        ASSERT_TRUE(run.wait<event::Down>(1, 30s));
        EXPECT_EQ(run.of<event::Down>().at(0).second.reason, c.reason_prefix);
        run.send(command::Stop{});
        ASSERT_TRUE(run.wait_finished(30s));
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
    // Attempts a second apart: seen at the relay, a gap shrinks by however late the relay took the earlier HELLO,
    // which a busy machine keeps well below half a second.
    params.timing.udp_attempt = ms(1000);
    RelayRun run(params, socket_relay());

    ASSERT_TRUE(run.wait<event::Up>(1, 30s));
    EXPECT_EQ(run.of<event::Up>().at(0).second.transport, Transport::Ws);
    EXPECT_EQ(run.of<event::Up>().at(0).second.octet, 5);
    const auto udp_hellos = seen_via(relay, Transport::Udp, 1);
    ASSERT_EQ(udp_hellos.size(), 3u);
    for (std::size_t i = 1; i < 3; ++i) EXPECT_GE(since(udp_hellos[i - 1].at, udp_hellos[i].at), ms(500));
    const auto ws_hellos = seen_via(relay, Transport::Ws, 1);
    ASSERT_EQ(ws_hellos.size(), 1u);
    EXPECT_EQ(ws_hellos[0].bytes, udp_hellos[0].bytes);
    EXPECT_GE(since(udp_hellos[2].at, ws_hellos[0].at), ms(500));
    EXPECT_TRUE(run.of<event::Down>().empty());  // the cycle's UDP leg failing is no Down

    // Frames over the WebSocket are the same bytes as over UDP.
    ASSERT_TRUE(relay.wait_for(5, 1, 30s));
    const auto ping = relay.seen_of(5).at(0);
    EXPECT_EQ(ping.via, Transport::Ws);
    EXPECT_EQ(Bytes(ping.bytes.begin(), ping.bytes.begin() + 19), cat({{0x44, 0x01, 0x05}, token_bytes(kToken)}));
    run.send(command::Packet{Bytes{5, 6, 7}, 255});
    ASSERT_TRUE(relay.wait_for(3, 1, 30s));
    EXPECT_EQ(relay.seen_of(3).at(0).bytes, cat({{0x44, 0x01, 0x03}, token_bytes(kToken), {255, 5, 6, 7}}));
    relay.send_text_to_clients("not a frame");
    relay.send_to_clients(deliver(2, Bytes{9}));
    ASSERT_TRUE(run.wait<event::Packet>(1, 30s));
    EXPECT_EQ(run.of<event::Packet>().at(0).second.sealed, Bytes{9});

    // The relay closes the WebSocket: "connection reset", then straight back over the WebSocket, no UDP.
    relay.close_links(true);
    ASSERT_TRUE(run.wait<event::Up>(2, 30s));
    EXPECT_EQ(run.of<event::Down>().at(0).second.reason, "connection reset");
    EXPECT_EQ(run.of<event::Up>().at(1).second.transport, Transport::Ws);
    EXPECT_EQ(seen_via(relay, Transport::Udp, 1).size(), 3u);

    run.send(command::Stop{});
    ASSERT_TRUE(run.wait_finished(30s));
    ASSERT_TRUE(relay.wait_for(7, 1, 30s));
    std::this_thread::sleep_for(ms(100));
    EXPECT_EQ(relay.seen_of(7).size(), 1u);
    EXPECT_EQ(relay.seen().back().bytes, cat({{0x44, 0x01, 0x07}, token_bytes(kToken)}));
}

// The relay closes the link with a close frame and the connection ends before the client's close reply: still
// "connection reset", over plain and secure WebSockets alike, not the error of the reply that follows.
TEST(RelayWs, CloseFrameThenResetReadsConnectionReset) {
    std::vector<bool> variants{false};
    if (kRelayTls) variants.push_back(true);
    for (bool secure : variants) {
        TestRelay relay;
        auto params = secure ? ws_params("wss://localhost:" + std::to_string(relay.wss_port()) + "/relay")
                             : ws_params(relay.ws_url());
        TransportSettings transports;
        if (secure) {
            ASSERT_TRUE(pki().ok);
            transports.roots_file = pki().ca.string();
        }
        RelayRun run(params, socket_relay(transports));
        ASSERT_TRUE(run.wait<event::Up>(1, 30s)) << secure;
        relay.close_links_then_reset();
        ASSERT_TRUE(run.wait<event::Down>(1, 30s)) << secure;
        EXPECT_EQ(run.of<event::Down>().at(0).second.reason, "connection reset") << secure;
        run.send(command::Stop{});
    }
}

// A message above the size cap ends the link with the client's error; the task reconnects.
TEST(RelayWs, OversizeMessageEndsTheLink) {
    TestRelay relay;
    RelayRun run(ws_params(relay.ws_url()), socket_relay());
    ASSERT_TRUE(run.wait<event::Up>(1, 30s));
    relay.send_to_clients(deliver(3, Bytes(1 << 20, 0x11)));
    ASSERT_TRUE(run.wait<event::Up>(2, 30s));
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
        RelayRun run(ws_params(relay.ws_url()), socket_relay());
        ASSERT_TRUE(run.wait<event::Down>(1, 30s));
        EXPECT_EQ(run.of<event::Down>().at(0).second.reason, "ws: no answer");
        // The limit counts from the HELLO's send, which the relay sees a moment later (longer on a slow or busy
        // machine): the run's start is the point known to come before it.
        EXPECT_GE(since(run.started(), run.of<event::Down>().at(0).first), ms(300));
        run.send(command::Stop{});
        ASSERT_TRUE(run.wait_finished(30s));
    }
    {
        asio::io_context io;
        tcp::acceptor mute(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));  // accepts, says nothing
        auto params = ws_params("ws://127.0.0.1:" + std::to_string(mute.local_endpoint().port()) + "/");
        params.timing.ws_connect = ms(300);
        RelayRun run(params, socket_relay());
        ASSERT_TRUE(run.wait<event::Down>(1, 30s));
        EXPECT_EQ(run.of<event::Down>().at(0).second.reason, "ws: timeout");
        EXPECT_GE(since(run.started(), run.of<event::Down>().at(0).first), ms(300));
        EXPECT_LT(since(run.started(), run.of<event::Down>().at(0).first), ms(3000));  // far below the 10 s default
        run.send(command::Stop{});
        ASSERT_TRUE(run.wait_finished(30s));
    }
}

// Each frame that breaks the protocol, and a close, ends the link at once even though the relay holds the TCP
// connection open: the old socket is closed, Down carries the WebSocket client's error (a close: "connection
// reset"), and the task connects again by itself. The silence limit is far off, so only the failed read can end it.
TEST(RelayWs, HostileFramesEndTheLinkAndTheTaskReconnects) {
    const std::vector<HostileFrame> cases = hostile_frames();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostileRelay relay(c.frame);
        auto params = ws_params(relay.url());
        params.timing.silence = ms(10000);
        RelayRun run(params, socket_relay());
        ASSERT_TRUE(run.wait<event::Up>(1, 30s));
        ASSERT_TRUE(run.wait<event::Down>(1, 30s));
        const auto down = run.of<event::Down>().at(0);
        EXPECT_EQ(down.second.reason, c.reason);
        const auto bad_sent = relay.bad_sent_at();
        ASSERT_TRUE(bad_sent.has_value());
        EXPECT_LE(since(*bad_sent, down.first), ms(2000));  // on the bad frame, not at the 10 s silence
        ASSERT_TRUE(run.wait<event::Up>(2, 30s));           // a new cycle at once
        const auto closed = relay.closed_at(0);
        ASSERT_TRUE(closed.has_value()) << "the old connection is still open";
        EXPECT_LE(since(*bad_sent, *closed), ms(2000));
        run.send(command::Stop{});
        ASSERT_TRUE(run.wait_finished(30s));
        // After Stop the second connection is closed too, though its relay never answered the goodbye.
        for (const auto give_up = Clock::now() + 30s; !relay.closed_at(1) && Clock::now() < give_up;)
            std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(relay.closed_at(1).has_value());
    }
}

// A relay that stops reading: sends pile up until one does not end. The silence limit still ends the link.
TEST(RelayWs, BlockedSendDoesNotHoldTheSilenceLimit) {
    HostileRelay relay(Bytes{}, false);
    RelayRun run(ws_params(relay.url()), socket_relay());  // silence 400 ms, keep-alive 100 ms
    ASSERT_TRUE(run.wait<event::Up>(1, 30s));
    const auto up_at = run.of<event::Up>().at(0).first;
    for (int i = 0; i < 2000; ++i) run.send(command::Packet{std::vector<std::uint8_t>(16384, 0x55), 2});
    ASSERT_TRUE(run.wait<event::Down>(1, 30s));
    const auto down = run.of<event::Down>().at(0);
    EXPECT_EQ(down.second.reason, "relay stopped answering");
    EXPECT_LE(since(up_at, down.first), ms(1500));
    // The next link comes up at once; the packets still queued go the same way.
    EXPECT_TRUE(run.wait<event::Up>(2, 30s));
}

// ---------------------------------------------------------------- WebSocket over TLS

TEST(RelayWss, TrustedThroughTheTestAuthority) {
    ASSERT_TRUE(pki().ok);
    TestRelay relay;
    auto params = ws_params("wss://localhost:" + std::to_string(relay.wss_port()) + "/relay");
    RelayRun run(params, socket_relay({pki().ca.string()}));
    ASSERT_TRUE(run.wait<event::Up>(1, 30s));
    EXPECT_EQ(run.of<event::Up>().at(0).second.transport, Transport::Ws);
    ASSERT_EQ(relay.seen_of(1).size(), 1u);
    EXPECT_EQ(relay.seen_of(1).at(0).via, Transport::Ws);
    ASSERT_TRUE(run.wait<event::Rtt>(1, 30s));
    run.send(command::Stop{});
    ASSERT_TRUE(run.wait_finished(30s));
    ASSERT_TRUE(relay.wait_for(7, 1, 30s));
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
        TransportSettings transports;
        if (c.test_roots) transports.roots_file = pki().ca.string();
        RelayRun run(params, socket_relay(transports));
        ASSERT_TRUE(run.wait<event::Down>(1, 30s));
        const auto reason = run.of<event::Down>().at(0).second.reason;
        EXPECT_TRUE(reason.starts_with("ws: ")) << reason;
        EXPECT_NE(reason.find("certificate verify failed"), std::string::npos) << reason;
        EXPECT_TRUE(run.of<event::Up>().empty());
        EXPECT_TRUE(relay.seen().empty());
        EXPECT_EQ(relay.ws_connections(), 0);
        run.send(command::Stop{});
        ASSERT_TRUE(run.wait_finished(30s));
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
        options.relay = socket_relay();
        options.relay_timing = fast_timing();
        options.connect_wait = ms(3000);
        options.loopback_relays = varkolin::LoopbackRelays::Allowed;
        engine = LanEngine::create(std::make_shared<NullDevice>(), io.get_executor(), pool.get_executor(), options);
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
    ASSERT_TRUE(good.wait_for(1, 2, 30s));
    EXPECT_EQ(good.seen_of(1).at(1).bytes,
              cat({{0x44, 0x01, 0x01, 0x00, 0x0A}, Bytes{'v', '1', '.', 'r', 'e', 'n', 'e', 'w', 'e', 'd'}}));

    st = rig.connect(2, silent.udp_port());
    EXPECT_EQ(st.state, LanState::Reconnecting);
    EXPECT_EQ(st.error, "unreachable: udp: no answer");
    ASSERT_TRUE(good.wait_for(7, 1, 30s));  // the replaced connection said goodbye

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
