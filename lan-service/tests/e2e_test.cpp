// End to end: two built varkolin-lan processes, each in a network namespace of the test's own with its device
// "Varkolin", joined into one lobby network through the test relay by connect requests on their control sockets.
// Real game-like traffic crosses between the namespaces. The relay listens on 127.0.0.1 inside each namespace,
// so nothing ever leaves the loopback devices and the namespaces. Needs root; the namespaces are always removed.
#include "e2e_rig.hpp"

using namespace e2e;

TEST_P(LanEndToEnd, TwoMembersPlayThroughTheRelay) {
    std::vector<std::string> namespaces;
    {
        Rig rig;
        namespaces = {rig.a.ns.name(), rig.b.ns.name()};
        ASSERT_TRUE(fs::exists(kPing)) << kPing << " is missing (package iputils-ping)";
        start(rig);
        if (HasFatalFailure()) return;
        const Member& a = rig.a;
        const Member& b = rig.b;

        ping(a, b, rig.dir.path);
        ping(b, a, rig.dir.path);
        udp_exchange(a, b);
        udp_exchange(b, a);
        tcp_exchange(a, b);
        tcp_exchange(b, a);
        broadcast(a, b);
        broadcast(b, a);
        non_game_port_dropped(a, b);

        // Every packet one side sent, the other received (a moment for the last ones in flight).
        json sa, sb;
        const auto deadline = harness::Clock::now() + 30s;
        do {
            std::this_thread::sleep_for(100ms);
            sa = a.status();
            sb = b.status();
        } while ((sa["sent"] != sb["received"] || sb["sent"] != sa["received"]) && harness::Clock::now() < deadline);
        EXPECT_EQ(sa["sent"], sb["received"]) << sa.dump() << "\n" << sb.dump();
        EXPECT_EQ(sb["sent"], sa["received"]) << sa.dump() << "\n" << sb.dump();
        EXPECT_GE(sa["sent"].get<std::uint64_t>(), 8u);
        EXPECT_GE(sb["sent"].get<std::uint64_t>(), 8u);
        EXPECT_EQ(sa["state"], "connected");
        EXPECT_EQ(sb["state"], "connected");

        // Ctrl+C ends each service cleanly while its lobby connection runs.
        for (Member* m : {&rig.a, &rig.b}) {
            m->process->signal(SIGINT);
            EXPECT_EQ(m->process->wait(10s), 0) << m->name << "\n" << m->process->err();
        }
    }
    for (const auto& name : namespaces) EXPECT_FALSE(fs::exists("/run/netns/" + name)) << name;
}

// The faults a real network brings on the relay path, then the relay itself gone and back: each service notices,
// comes back by itself, and the pings go through again.

INSTANTIATE_TEST_SUITE_P(Paths, LanEndToEnd, testing::Values(Path::Udp, Path::WsFallback),
                         [](const testing::TestParamInfo<Path>& p) {
                             return p.param == Path::Udp ? std::string("Udp") : std::string("WsWithUdpBlocked");
                         });

// A run killed at its timeout (SIGKILL: no clean-up) leaves its namespaces behind, with what it started there. The
// next run of the test removes them and leaves those of runs still going alone.
TEST(NetworkNamespaces, ThoseOfKilledRunsAreSwept) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: it makes network namespaces";
    TempDir dir;
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    Process running("/bin/sleep", {"60"}, dir.path);

    const std::string stale = "vk-sweep-" + std::to_string(gone) + "-0";
    const std::string live = "vk-sweep-" + std::to_string(running.pid()) + "-0";
    const std::string other = "vk-sweepx-" + std::to_string(gone) + "-0";  // another test's
    for (const auto& name : {stale, live, other})
        ASSERT_TRUE(varkolin::run_command(netns::ip_program(), {"netns", "add", name})) << name;
    Process left_running(netns::ip_program(), {"netns", "exec", stale, "/bin/sleep", "60"}, dir.path);
    const auto deadline = harness::Clock::now() + 30s;
    const auto pids_in_stale = [&] {
        auto pids = varkolin::run_command(netns::ip_program(), {"netns", "pids", stale});
        return pids ? *pids : std::string();
    };
    while (pids_in_stale().empty() && harness::Clock::now() < deadline) std::this_thread::sleep_for(20ms);

    {
        Namespace fresh("vk-sweep");
        ASSERT_TRUE(fresh.ok()) << fresh.error();
    }
    EXPECT_FALSE(fs::exists("/run/netns/" + stale));
    EXPECT_EQ(left_running.wait(30s), -SIGKILL);
    EXPECT_TRUE(fs::exists("/run/netns/" + live));
    EXPECT_TRUE(fs::exists("/run/netns/" + other));
    for (const auto& name : {live, other}) (void)varkolin::run_command(netns::ip_program(), {"netns", "delete", name});
}
