// The engine's connections: validation of a connect, the status through a connection's life, and the rules that
// keep connections, their users and their relay tasks apart.
#include "engine_fixture.hpp"

using namespace engine_test;
using testing::HasSubstr;

namespace {

// Each case starts from a fresh valid request(), applies only its own change and runs
// validate_connect with kLoopback, so a case fails on that change alone; the whole error().full()
// text is compared, so any change to a message's wording has to be made here too.
TEST(ConnectValidation, RulesAndTexts) {
    struct Case {
        const char* name;
        std::function<void(ConnectRequest&)> change;
        // An empty string marks a case that must pass; any other text must equal the full error
        // exactly.
        std::string error;  // empty: valid
    };
    // Every address that fails to parse as dotted IPv4 shares this text: an octet of 256, a
    // leading zero, a leading blank, a fifth part, a sign and trailing padding all fail at
    // parsing, before any range check.
    const std::string not_ip = "address is not an IPv4 address: invalid IPv4 address syntax";
    // Text for addresses that parse but fall outside the accepted range; the literal is split
    // after the escape because a C++ hex escape would otherwise also consume the following hex
    // digits.
    const std::string outside =
        "address must be inside 10.77.0.1\xE2\x80\x93"
        "254";
    const Case cases[] = {
        {"valid", [](ConnectRequest&) {}, ""},
        {"octet 254", [](ConnectRequest& r) { r.address = "10.77.0.254"; }, ""},
        {"octet 256", [](ConnectRequest& r) { r.address = "10.77.0.256"; }, not_ip},
        {"leading zero", [](ConnectRequest& r) { r.address = "10.77.0.05"; }, not_ip},
        {"blank", [](ConnectRequest& r) { r.address = " 10.77.0.5"; }, not_ip},
        {"five parts", [](ConnectRequest& r) { r.address = "10.77.0.5.1"; }, not_ip},
        {"sign", [](ConnectRequest& r) { r.address = "10.77.0.+5"; }, not_ip},
        {"longer than 15", [](ConnectRequest& r) { r.address = "10.77.0.5       "; }, not_ip},
        {"octet 0", [](ConnectRequest& r) { r.address = "10.77.0.0"; }, outside},
        {"octet 255", [](ConnectRequest& r) { r.address = "10.77.0.255"; }, outside},
        {"third octet", [](ConnectRequest& r) { r.address = "10.77.1.5"; }, outside},
        {"no relay", [](ConnectRequest& r) { r.relay = {}; }, "no relay endpoint"},
        {"udp host case", [](ConnectRequest& r) { r.relay.udp->host = "Localhost"; },
         "relay host not allowed: Localhost"},
        {"udp port 0", [](ConnectRequest& r) { r.relay.udp->port = 0; }, "relay host not allowed: 127.0.0.1"},
        {"ws only", [](ConnectRequest& r) { r.relay.udp.reset(), r.relay.ws = "ws://localhost:9001/relay"; }, ""},
        {"ws scheme case", [](ConnectRequest& r) { r.relay.ws = "WS://localhost:9001/"; },
         "relay WebSocket not allowed: WS://localhost:9001/"},
        {"ws user info", [](ConnectRequest& r) { r.relay.ws = "ws://localhost:1@evil.example/"; },
         "relay WebSocket not allowed: ws://localhost:1@evil.example/"},
        {"ticket prefix", [](ConnectRequest& r) { r.ticket = "v2.x"; }, "malformed ticket"},
        {"ticket 1024", [](ConnectRequest& r) { r.ticket = "v1." + std::string(1021, 'a'); }, ""},
        {"ticket 1025", [](ConnectRequest& r) { r.ticket = "v1." + std::string(1022, 'a'); }, "malformed ticket"},
        {"ticket non-ascii", [](ConnectRequest& r) { r.ticket = "v1.\xC3\xA9"; }, "malformed ticket"},
        {"key with white space", [](ConnectRequest& r) { r.lobby_key = " \t\xC2\xA0" + kKey32 + "\n\xE3\x80\x80"; },
         ""},
        {"key not base64", [](ConnectRequest& r) { r.lobby_key = "!!!!"; },
         "lobby key is not base64: invalid base64 text"},
        {"key without padding", [](ConnectRequest& r) { r.lobby_key = kKey32.substr(0, 43); },
         "lobby key is not base64: invalid base64 text"},
        {"key stray bits", [](ConnectRequest& r) { r.lobby_key = kKey32.substr(0, 42) + "F="; },
         "lobby key is not base64: invalid base64 text"},
        {"key 16 bytes", [](ConnectRequest& r) { r.lobby_key = "EREREREREREREREREREREQ=="; },
         "lobby key must be 32 bytes, got 16"},
        {"address checked before key", [](ConnectRequest& r) { r.address = "x", r.lobby_key = "!"; }, not_ip},
    };
    // The cases are independent: each copy of request() is changed and validated on its own.
    for (const auto& c : cases) {
        auto r = request();
        c.change(r);
        auto v = validate_connect(r, kLoopback);
        if (c.error.empty()) {
            // v.error() is read only when v failed, so a passing case streams an empty string
            // after its name.
            EXPECT_TRUE(v) << c.name << ": " << (v ? "" : v.error().full());
        } else {
            ASSERT_FALSE(v) << c.name;
            EXPECT_EQ(v.error().full(), c.error) << c.name;
        }
    }
    EXPECT_EQ(validate_connect(request(), kLoopback)->own_octet, 5);
}

// A production service takes only the service's own relay hosts: one on this machine is refused like any other.
TEST(ConnectValidation, LoopbackRelaysOnlyWhereAllowed) {
    using varkolin::LoopbackRelays;
    // service_host() names the one relay host that passes either way; it is copied into a string
    // so the capturing lambdas can build both a UDP host and a wss URL from it.
    const std::string service(varkolin::service_host());
    struct Case {
        std::function<void(ConnectRequest&)> change;
        // With LoopbackRelays::Refused the case must fail with exactly this text; empty means it
        // must pass there too.
        std::string refused;  // the error where loopback relays are refused; empty: valid either way
    } cases[] = {
        {[](ConnectRequest&) {}, "relay host not allowed: 127.0.0.1"},
        {[](ConnectRequest& r) { r.relay.udp->host = "localhost"; }, "relay host not allowed: localhost"},
        {[](ConnectRequest& r) { r.relay.udp.reset(), r.relay.ws = "ws://127.0.0.1:9001/relay"; },
         "relay WebSocket not allowed: ws://127.0.0.1:9001/relay"},
        {[](ConnectRequest& r) { r.relay.udp.reset(), r.relay.ws = "ws://localhost:9001/relay"; },
         "relay WebSocket not allowed: ws://localhost:9001/relay"},
        {[&](ConnectRequest& r) { r.relay.udp->host = service; }, ""},
        {[&](ConnectRequest& r) { r.relay.udp.reset(), r.relay.ws = "wss://" + service + "/relay"; }, ""},
    };
    for (const auto& c : cases) {
        auto r = request();
        c.change(r);
        // With loopback relays allowed every case passes, so the refused text is streamed only as
        // context for a failure.
        EXPECT_TRUE(validate_connect(r, LoopbackRelays::Allowed)) << c.refused;
        auto v = validate_connect(r, LoopbackRelays::Refused);
        if (c.refused.empty()) {
            EXPECT_TRUE(v) << (v ? "" : v.error().full());
        } else {
            ASSERT_FALSE(v) << c.refused;
            EXPECT_EQ(v.error().full(), c.refused);
        }
    }
}

// The engine is rebuilt with a 300 s connect_wait so that a return well under 60 s proves connect
// woke on the Up event and not on the deadline.
TEST_F(EngineTest, ConnectReturnsOnceTheRelayIsUp) {
    engine = LanEngine::create(
        device, io.get_executor(), pool.get_executor(),
        LanEngine::Options{
            .relay = relay.runner(), .relay_timing = {}, .connect_wait = 300s, .loopback_relays = kLoopback});
    relay.first_events = {event::Up{Transport::Udp, 5}};
    // stderr is captured only around the connect so the two log lines checked below come from it
    // alone.
    testing::internal::CaptureStderr();
    const auto started = std::chrono::steady_clock::now();
    auto st = await(engine->connect(request()));
    const auto took = std::chrono::steady_clock::now() - started;
    const std::string log = testing::internal::GetCapturedStderr();

    ASSERT_TRUE(st);
    EXPECT_LT(took, 60s);  // woken by the change, not by the 300 s deadline
    EXPECT_EQ(st->state, LanState::Connected);
    EXPECT_EQ(st->transport, Transport::Udp);
    // Lobby 7, ticket "v1.ticket" and UDP port 9000 are what request() gives with no arguments;
    // the status and the relay task's params must carry them through unchanged.
    EXPECT_EQ(st->lobby_id, 7u);
    EXPECT_EQ(st->address, "10.77.0.5");
    EXPECT_FALSE(st->error);
    EXPECT_EQ(st->version, "0.2.0");
    EXPECT_THAT(log, HasSubstr("Z lobby 7 as 10.77.0.5: connecting\n"));
    EXPECT_THAT(log, HasSubstr("Z relay up over Udp as .5\n"));
    // The generation rises by one for each session started or ended: 1 after this first connect, 2
    // after a disconnect, 3 after moving to another lobby.
    EXPECT_EQ(engine->generation(), 1u);
    // starts records the octet each device was started with, one entry per start.
    EXPECT_EQ(device->starts, std::vector<std::uint8_t>{5});
    EXPECT_EQ(relay.task(0)->params.ticket, "v1.ticket");
    EXPECT_EQ(relay.task(0)->params.relay.udp->port, 9000);
}

// No first events are set, so the relay stays silent and connect returns only after the engine's
// wait, still Connecting; the 400 ms lower bound shows it really waited.
TEST_F(EngineTest, SilentRelayLeavesConnectingAfterTheWait) {
    const auto started = std::chrono::steady_clock::now();
    auto st = await(engine->connect(request()));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 400ms);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->state, LanState::Connecting);

    // Later events still reach the status.
    send_event(0, event::Down{"udp: no answer"});
    EXPECT_TRUE(eventually([&] { return engine->status().state == LanState::Reconnecting; }));
    EXPECT_EQ(engine->status().error, "unreachable: udp: no answer");
    // An Up over Ws then an Rtt of 42; the state and error are checked only once the later Rtt is
    // seen in the status.
    send_event(0, event::Up{Transport::Ws, 5});
    send_event(0, event::Rtt{42});
    EXPECT_TRUE(eventually([&] { return engine->status().rtt_ms == 42u; }));
    EXPECT_EQ(engine->status().state, LanState::Connected);
    EXPECT_FALSE(engine->status().error);
    send_event(0, event::Down{"relay stopped answering"});
    EXPECT_TRUE(eventually([&] { return engine->status().state == LanState::Reconnecting; }));
    // A Down keeps the last transport and round-trip time instead of clearing them.
    EXPECT_EQ(engine->status().transport, Transport::Ws);  // kept while down
    EXPECT_EQ(engine->status().rtt_ms, 42u);
}

// A Down as the first event ends the connect wait at once, giving Reconnecting with the prefixed
// reason instead of waiting out the deadline.
TEST_F(EngineTest, UnreachableRelayReturnsAtTheFirstDown) {
    relay.first_events = {event::Down{"dns: no IPv4 address"}};
    auto st = await(engine->connect(request()));
    ASSERT_TRUE(st);
    EXPECT_EQ(st->state, LanState::Reconnecting);
    EXPECT_EQ(st->error, "unreachable: dns: no IPv4 address");
}

// Refusal code 3 reads "revoked" and leaves the state Error; because the relay task ended, refresh
// finds no lobby, and disconnect ends nothing, so the error, the generation and the absence of a
// "leaving" line all remain.
TEST_F(EngineTest, RefusalEndsTheSessionAndIsNeverLost) {
    relay.first_events = {event::Refused{3}};
    relay.end_after_first_events = true;  // the relay task ends right after a refusal
    testing::internal::CaptureStderr();
    auto st = await(engine->connect(request()));
    ASSERT_TRUE(st);
    EXPECT_EQ(st->state, LanState::Error);
    EXPECT_EQ(st->error, "revoked");

    // The renewal fails as not connected, since the refused session is gone and only its error
    // status is kept.
    auto refreshed = await(engine->refresh("v1.next"));
    ASSERT_FALSE(refreshed);
    EXPECT_EQ(refreshed.error().full(), "not connected to a lobby");

    const auto generation = engine->generation();
    auto after = await(engine->disconnect());  // nothing to end: the error stays
    EXPECT_EQ(after.state, LanState::Error);
    EXPECT_EQ(after.error, "revoked");
    EXPECT_EQ(engine->generation(), generation);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, HasSubstr("relay refused the ticket: revoked"));
    EXPECT_THAT(log, testing::Not(HasSubstr("leaving")));
}

// Code 9 maps to the text "refused", unlike code 3 above.
TEST_F(EngineTest, RefusalCodeNineReadsRefused) {
    relay.first_events = {event::Refused{9}};
    relay.end_after_first_events = true;
    auto st = await(engine->connect(request()));
    ASSERT_TRUE(st);
    EXPECT_EQ(st->error, "refused");
}

// The lobby connection belongs to the user who opened it: another user can neither renew, replace nor end it,
// while its owner and root can; the status stays readable by all.
TEST_F(EngineTest, SessionBelongsToItsOpener) {
    // Two distinct non-root user ids; kRootUser is the id allowed to act on any user's connection.
    constexpr UserId kPlayer = 1000, kOther = 1001;
    relay.first_events = {event::Up{Transport::Udp, 5}};
    ASSERT_TRUE(await(engine->connect(request(), kPlayer)));
    const auto generation = engine->generation();

    const std::string refused = "the lobby connection belongs to another user";
    // From the owner this would only renew the ticket; from another user it must be refused like
    // any other change.
    auto same = request();  // the same lobby and address: would only renew the ticket
    same.ticket = "v1.other";
    const std::pair<const char*, varkolin::Result<LanStatus>> attempts[] = {
        {"refresh", await(engine->refresh("v1.other", kOther))},
        {"connect, same lobby", await(engine->connect(same, kOther))},
        {"connect, another lobby", await(engine->connect(request(8, "10.77.0.6"), kOther))},
        {"disconnect", await(engine->disconnect(kOther))},
    };
    // All four attempts, including connecting to lobby 8, are refused with the one ownership text.
    for (const auto& [what, r] : attempts) {
        ASSERT_FALSE(r) << what;
        EXPECT_EQ(r.error().full(), refused) << what;
    }
    // Nothing moved: no new generation, no second relay task, and the state and lobby are the
    // owner's.
    EXPECT_EQ(engine->generation(), generation);
    EXPECT_EQ(relay.count(), 1u);
    EXPECT_EQ(engine->status().state, LanState::Connected);
    EXPECT_EQ(engine->status().lobby_id, 7u);
    {
        std::lock_guard lock(relay.mutex);
        // The refused refresh and same-lobby connect sent no Ticket command, so the task's command
        // list stays empty.
        EXPECT_TRUE(relay.tasks[0]->got.empty());  // no ticket of the other user reached the relay
    }

    // Both the owner and root may renew; each renewal adds one command to the relay task, hence
    // the two awaited below.
    EXPECT_TRUE(await(engine->refresh("v1.mine", kPlayer)));
    EXPECT_TRUE(await(engine->refresh("v1.root", kRootUser)));
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(relay.mutex);
        return relay.tasks[0]->got.size() == 2;
    }));
    auto ended = await(engine->disconnect(kPlayer));
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->state, LanState::Idle);

    // With no connection left, anyone may open one; it is theirs, and root may end it.
    ASSERT_TRUE(await(engine->connect(request(), kOther)));
    // The new connection belongs to kOther, so kPlayer is now the refused one while root may still
    // end it.
    EXPECT_FALSE(await(engine->disconnect(kPlayer)));
    EXPECT_TRUE(await(engine->disconnect(kRootUser)));
    EXPECT_FALSE(engine->has_session());
}

// Another user may replace a lobby connection that its owner has left: its link not up for `replaceable_after`
// and no control connection of the owner open. It is replaced, never renewed with that user's ticket, and its relay
// task gets its Stop. A connection whose link is up is never replaced, whatever the bound.
TEST_F(EngineTest, LeftConnectionOfAnotherUserIsReplaced) {
    // Each case builds a fresh engine with its own replaceable_after bound; the squatter connects
    // first, then the player tries to connect.
    constexpr UserId kSquatter = 1001, kPlayer = 1000;
    const RelayEvent up = event::Up{Transport::Udp, 5};
    struct Case {
        const char* name;
        std::vector<RelayEvent> first_events;
        LanState state;  // the squatter's connection before the player's connect
        std::chrono::milliseconds bound;
        bool owner_present;
        bool same_lobby;
        bool replaced;
    } cases[] = {
        {"never up", {}, LanState::Connecting, 0ms, false, false, true},
        {"never up, the same lobby and address", {}, LanState::Connecting, 0ms, false, true, true},
        {"never up, the owner's client still open", {}, LanState::Connecting, 0ms, true, false, false},
        {"never up, within the bound", {}, LanState::Connecting, 1h, false, false, false},
        {"up", {up}, LanState::Connected, 0ms, false, false, false},
        {"up, then down", {up, event::Down{"udp: no answer"}}, LanState::Reconnecting, 0ms, false, false, true},
    };
    for (const auto& c : cases) {
        engine = LanEngine::create(device, io.get_executor(), pool.get_executor(),
                                   LanEngine::Options{.relay = relay.runner(),
                                                      .relay_timing = {},
                                                      .connect_wait = 100ms,
                                                      .loopback_relays = kLoopback,
                                                      .replaceable_after = c.bound});
        // The fixture relay is shared by every case, so first is the index of this case's squatter
        // task and first + 1 that of the player's.
        const std::size_t first = relay.count();
        relay.first_events = c.first_events;
        ASSERT_TRUE(await(engine->connect(request(), kSquatter))) << c.name;
        ASSERT_TRUE(eventually([&] { return engine->status().state == c.state; })) << c.name;

        auto mine = c.same_lobby ? request() : request(8, "10.77.0.6");
        mine.ticket = "v1.mine";
        relay.first_events = {up};
        // The owner counts as present only for the squatter and only when the case says its client
        // is still open.
        const HasControlConnection present = [&](UserId user) { return c.owner_present && user == kSquatter; };
        auto r = await(engine->connect(mine, kPlayer, present));
        // When replaced, the player owns a Connected session on a second relay task with the
        // player's ticket, even in the same lobby and address; the squatter's task ends on a
        // command list holding one entry, its Stop.
        if (c.replaced) {
            ASSERT_TRUE(r) << c.name << ": " << r.error().full();
            EXPECT_EQ(r->state, LanState::Connected) << c.name;
            EXPECT_EQ(engine->session_owner(), kPlayer) << c.name;
            ASSERT_EQ(relay.count(), first + 2) << c.name;
            EXPECT_EQ(relay.task(first + 1)->params.ticket, "v1.mine") << c.name;
            ASSERT_TRUE(relay.wait_ended(first)) << c.name;
            std::lock_guard lock(relay.mutex);
            EXPECT_TRUE(relay.tasks[first]->stopped_by_command) << c.name;
            EXPECT_EQ(relay.tasks[first]->got.size(), 1u) << c.name;  // the Stop alone, no ticket
        } else {
            // When kept, the player gets the ownership error and the squatter's session, state and
            // single relay task stay as they were.
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error().full(), "the lobby connection belongs to another user") << c.name;
            EXPECT_EQ(engine->session_owner(), kSquatter) << c.name;
            EXPECT_EQ(engine->status().state, c.state) << c.name;
            EXPECT_EQ(relay.count(), first + 1) << c.name;
        }
        (void)await(engine->disconnect());
    }
}

// A device that fails to start is reported as a successful connect whose status is Error with the
// adapter message, keeping lobby and address, and no relay task is started.
TEST_F(EngineTest, DeviceFailureIsAStatusNotAnError) {
    device->fail = "no such device";
    testing::internal::CaptureStderr();
    auto st = await(engine->connect(request()));
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(st);
    EXPECT_EQ(st->state, LanState::Error);
    EXPECT_EQ(st->error, "adapter: creating the device: no such device");
    EXPECT_EQ(st->lobby_id, 7u);
    EXPECT_EQ(st->address, "10.77.0.5");
    EXPECT_THAT(log, HasSubstr("Z adapter: creating the device: no such device\n"));
    EXPECT_EQ(relay.count(), 0u);  // no relay task without a device
    EXPECT_EQ(engine->status().error, st->error);

    // With the failure cleared, the next connect starts the device and reaches Connected.
    device->fail.reset();
    relay.first_events = {event::Up{Transport::Udp, 5}};
    auto again = await(engine->connect(request()));
    EXPECT_EQ(again->state, LanState::Connected);
    EXPECT_EQ(engine->generation(), 2u);  // no session existed: one rise
}

// A connect to the same lobby and address only passes the new ticket to the running relay task as
// a Ticket command; the different key and port are ignored, nothing is logged, and the generation
// and task count stay at 1.
TEST_F(EngineTest, SameLobbyAndAddressOnlyPassesTheTicket) {
    relay.first_events = {event::Up{Transport::Udp, 5}};
    ASSERT_TRUE(await(engine->connect(request())));
    auto again = request();
    again.ticket = "v1.renewed";
    again.lobby_key = "IiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiI=";  // differs, ignored
    again.relay.udp->port = 9999;                                      // differs, ignored
    testing::internal::CaptureStderr();
    auto st = await(engine->connect(again));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(st);
    EXPECT_EQ(st->state, LanState::Connected);
    EXPECT_EQ(engine->generation(), 1u);
    EXPECT_EQ(relay.count(), 1u);
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(relay.mutex);
        auto& got = relay.tasks[0]->got;
        return got.size() == 1 && std::get<command::Ticket>(got[0]).ticket == "v1.renewed";
    }));
}

// Lobby 7 with address .6 counts as a different connection: the old one logs "leaving" before the
// new one logs connecting, its task is stopped by command, the device is started again with 6, and
// the generation reaches 3 (start, end, start).
TEST_F(EngineTest, AnotherLobbyEndsTheOldSessionFirst) {
    relay.first_events = {event::Up{Transport::Udp, 5}};
    ASSERT_TRUE(await(engine->connect(request())));
    testing::internal::CaptureStderr();
    auto st = await(engine->connect(request(7, "10.77.0.6")));
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(st);
    EXPECT_EQ(st->address, "10.77.0.6");
    EXPECT_EQ(engine->generation(), 3u);
    EXPECT_LT(log.find("lobby 7: leaving"), log.find("lobby 7 as 10.77.0.6: connecting"));
    ASSERT_TRUE(relay.wait_ended(0));
    EXPECT_TRUE(relay.task(0)->stopped_by_command);
    EXPECT_EQ(device->starts, (std::vector<std::uint8_t>{5, 6}));
}

// With read_commands off the old relay task lingers after being replaced; its Down and Rtt 7 are
// only logged, while the status follows the new task's Rtt 9 and stays Connected on lobby 8 with
// no error. drain lets the lingering task read its Stop at the end.
TEST_F(EngineTest, LateEventsOfAReplacedConnectionOnlyLog) {
    relay.first_events = {event::Up{Transport::Udp, 5}};
    relay.read_commands = false;  // the old relay task lingers before it reads its Stop
    ASSERT_TRUE(await(engine->connect(request())));
    ASSERT_TRUE(await(engine->connect(request(8))));
    testing::internal::CaptureStderr();
    send_event(0, event::Down{"old"});
    send_event(0, event::Rtt{7});
    send_event(1, event::Rtt{9});
    EXPECT_TRUE(eventually([&] { return engine->status().rtt_ms == 9u; }));
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("relay down: old"));
    EXPECT_EQ(engine->status().state, LanState::Connected);
    EXPECT_EQ(engine->status().lobby_id, 8u);
    EXPECT_FALSE(engine->status().error);
    relay.drain = true;
}

// A 300 s connect_wait with a silent relay keeps connect waiting; it runs as a separate coroutine
// on io so the test can disconnect while it waits.
TEST_F(EngineTest, DisconnectDuringTheConnectWaitWakesTheConnect) {
    engine = LanEngine::create(
        device, io.get_executor(), pool.get_executor(),
        LanEngine::Options{
            .relay = relay.runner(), .relay_timing = {}, .connect_wait = 300s, .loopback_relays = kLoopback});
    std::optional<varkolin::Result<LanStatus>> connected;
    auto done = asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { connected.emplace(co_await engine->connect(request())); },
        asio::use_future);
    ASSERT_TRUE(relay.task(0));
    // The disconnect is sent only once the session exists and is Connecting, so it really ends a
    // waiting connect.
    ASSERT_TRUE(eventually([&] { return engine->status().state == LanState::Connecting && engine->has_session(); }));
    const auto started = std::chrono::steady_clock::now();
    (void)await(engine->disconnect());
    // The disconnect wakes the waiting connect long before its wait runs out, and connect returns
    // Idle.
    ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);  // long before the 300 s wait
    EXPECT_EQ((*connected)->state, LanState::Idle);
}

// Filling the command channel to kCommandCapacity leaves no room for the disconnect's Stop, so
// disconnect waits; the relay task ending without reading must release it as Idle, and a later
// connect must still work.
TEST_F(EngineTest, RelayTaskThatEndsReleasesAWaitingDisconnect) {
    relay.first_events = {event::Up{Transport::Udp, 5}};
    relay.read_commands = false;
    ASSERT_TRUE(await(engine->connect(request())));
    const auto packet = test::Ip{}.build();
    for (std::size_t i = 0; i < kCommandCapacity; ++i) engine->send_outbound(packet);  // the channel is full
    auto done = asio::co_spawn(io, engine->disconnect(), asio::use_future);
    EXPECT_EQ(done.wait_for(100ms), std::future_status::timeout);  // waiting for room
    relay.quit = true;  // the relay task ends without reading (as after a refusal)
    ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(done.get().state, LanState::Idle);
    relay.first_events = {event::Up{Transport::Udp, 5}};
    relay.quit = false;
    relay.read_commands = true;
    EXPECT_EQ(await(engine->connect(request()))->state, LanState::Connected);  // nothing is left stuck
}

// When the device reports itself unhealthy, a connect to the same lobby and address does not just
// pass the ticket: the device is started again with 5, a second relay task runs and the generation
// reaches 3.
TEST_F(EngineTest, SameLobbyReconnectsFullyWhenTheDeviceStopped) {
    relay.first_events = {event::Up{Transport::Udp, 5}};
    ASSERT_TRUE(await(engine->connect(request())));
    device->healthy_flag = false;
    ASSERT_TRUE(await(engine->connect(request())));
    EXPECT_EQ(device->starts, (std::vector<std::uint8_t>{5, 5}));
    EXPECT_EQ(engine->generation(), 3u);
    EXPECT_EQ(relay.count(), 2u);
}

// Four connects to lobbies 100 to 103 overlap while every relay stays silent; only the session
// left in the slot keeps its relay task.
TEST_F(EngineTest, OverlappingConnectsLeaveNoDisplacedSessionRunning) {
    // Silent relays: every connect waits; start several at once.
    std::vector<std::future<void>> done;
    for (int i = 0; i < 4; ++i) {
        done.push_back(asio::co_spawn(
            io,
            [this, i]() -> asio::awaitable<void> {
                (void)co_await engine->connect(request(100 + static_cast<std::uint64_t>(i)));
            },
            asio::use_future));
    }
    // get() waits for each connect and rethrows anything it threw.
    for (auto& f : done) f.get();
    ASSERT_EQ(relay.count(), 4u);
    // Exactly one relay task lives on: the one of the session in the slot; the three displaced ones end.
    auto ended = [&] {
        std::lock_guard l(relay.mutex);
        return std::count_if(relay.tasks.begin(), relay.tasks.end(), [](const auto& t) { return t->ended; });
    };
    EXPECT_TRUE(eventually([&] { return ended() == 3; }));
    EXPECT_EQ(ended(), 3);
    const auto st = engine->status();
    EXPECT_EQ(st.state, LanState::Connecting);
    // Which of the four lobbies ends up in the slot depends on timing, so only the range is
    // checked.
    EXPECT_TRUE(st.lobby_id >= 100u && st.lobby_id <= 103u);
}

// A packet to port 8080 is refused and counted as dropped before the disconnect; the disconnect
// clears lobby, address, transport and error, logs "leaving", raises the generation to 2 and stops
// the relay task by command, while the dropped count is kept.
TEST_F(EngineTest, DisconnectResetsTheStatusAndKeepsCounters) {
    relay.first_events = {event::Up{Transport::Udp, 5}};
    ASSERT_TRUE(await(engine->connect(request())));
    test::Ip blocked;
    blocked.dport = 8080;
    engine->send_outbound(blocked.build());
    testing::internal::CaptureStderr();
    auto st = await(engine->disconnect());
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Z lobby 7: leaving\n"));
    EXPECT_EQ(st.state, LanState::Idle);
    EXPECT_FALSE(st.lobby_id);
    EXPECT_FALSE(st.address);
    EXPECT_FALSE(st.transport);
    EXPECT_FALSE(st.error);
    EXPECT_EQ(st.dropped, 1u);
    EXPECT_EQ(engine->generation(), 2u);
    ASSERT_TRUE(relay.wait_ended(0));
    EXPECT_TRUE(relay.task(0)->stopped_by_command);

    ASSERT_TRUE(await(engine->connect(request())));
    EXPECT_EQ(engine->status().dropped, 1u);  // counters survive connect and disconnect
}

}  // namespace
