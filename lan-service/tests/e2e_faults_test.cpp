// End to end, through faults: the relay path lossy and delayed, then the relay itself gone and back.
#include "e2e_rig.hpp"

using namespace e2e;

TEST_P(LanEndToEnd, LossyRelayPathAndARelayRestart) {
    Rig rig;
    start(rig);
    if (HasFatalFailure()) return;
    const Member& a = rig.a;
    const Member& b = rig.b;
    const ms path_delay = impair_relay_path(rig) ? ms(kPathDelay) : ms(0);
    rig.relay->configure([&](Behaviour& behaviour) { behaviour.path_delay = path_delay; });

    const PingRun before = ping_until_answered(a, b, rig.dir.path);
    EXPECT_GE(before.replies, kPingRunMinReplies) << before.output << services_log(rig);
    EXPECT_GE(before.mean_rtt_ms, static_cast<double>(kPathDelay.count())) << before.output;

    restart_relay(rig, path_delay);
    if (HasFatalFailure()) return;
    for (const Member* m : {&a, &b}) {
        const json st = m->wait_state("connected", kComebackLimit);
        ASSERT_EQ(st["state"], "connected") << m->name << " did not come back: " << st.dump() << "\n"
                                            << m->process->err();
    }
    // The pings resume (the first run may still meet a side whose relay link is being set up again).
    const PingRun after = ping_until_answered(b, a, rig.dir.path);
    EXPECT_GE(after.replies, kPingRunMinReplies) << after.output << services_log(rig);

    for (Member* m : {&rig.a, &rig.b}) {
        m->process->signal(SIGINT);
        EXPECT_EQ(m->process->wait(10s), 0) << m->name << "\n" << m->process->err();
    }
}

// Every packet a service reads from its device counts once: `sent` when it left for the relay (the relay got it as a
// FORWARD), `dropped` when it did not. Game traffic while linked, then while the relay is silent (what waits for a
// link that never comes is discarded), then after a disconnect (no connection takes it).
TEST_P(LanEndToEnd, CountersAddUpThroughASilentRelayAndADisconnect) {
    Rig rig;
    start(rig);
    if (HasFatalFailure()) return;
    const Member& a = rig.a;
    const Member& b = rig.b;
    Socket sender(a.ns, SOCK_DGRAM);
    ASSERT_TRUE(bind_to(sender, a.address, 0)) << std::strerror(errno);
    auto send_some = [&] {
        for (int i = 0; i < 20; ++i) (void)send_to(sender, "game " + std::to_string(i), endpoint(b.address, kGamePort));
    };

    send_some();
    rig.relay->configure([](Behaviour& behaviour) {
        behaviour.members.clear();
        behaviour.hello = Behaviour::Hello::Silent;
        behaviour.pong = false;
    });
    send_some();
    for (const Member* m : {&a, &b}) {
        const json st = m->wait_state("connected", kNoticeLimit, true);
        ASSERT_NE(st["state"], "connected") << m->name << " never saw the relay silent: " << st.dump();
    }
    send_some();
    for (const Member* m : {&a, &b}) ASSERT_EQ(m->ask({{"cmd", "disconnect"}})["ok"], true) << m->name;
    send_some();

    // The packets each service read from its device, as the kernel counts them.
    auto read_from_device = [](const Member& m) -> std::optional<std::uint64_t> {
        auto shown = varkolin::run_command(netns::ip_program(),
                                           {"-n", m.ns.name(), "-j", "-s", "link", "show", "dev", "Varkolin"});
        if (!shown) return std::nullopt;
        const auto links = json::parse(*shown, nullptr, false);
        if (!links.is_array() || links.empty()) return std::nullopt;
        return links[0]["stats64"]["tx"]["packets"].get<std::uint64_t>();
    };
    bool adds_up = false;
    std::string counts;
    for (const auto deadline = harness::Clock::now() + 30s; !adds_up && harness::Clock::now() < deadline;) {
        const std::uint64_t forwards = rig.relay->seen_of(3).size();
        std::uint64_t sent = 0;
        adds_up = true;
        counts = "FORWARDs at the relay: " + std::to_string(forwards);
        for (const Member* m : {&a, &b}) {
            const json st = m->status();
            const auto read = read_from_device(*m);
            const std::uint64_t m_sent = st["sent"], m_dropped = st["dropped"];
            sent += m_sent;
            adds_up = adds_up && read && m_sent + m_dropped == *read;
            counts += "; " + m->name + ": sent " + std::to_string(m_sent) + ", dropped " + std::to_string(m_dropped) +
                      ", read " + (read ? std::to_string(*read) : std::string("?"));
        }
        adds_up = adds_up && sent == forwards;
        if (!adds_up) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(adds_up) << counts;
    EXPECT_GT(rig.relay->seen_of(3).size(), 0u) << counts;
}
