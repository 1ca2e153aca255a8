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
