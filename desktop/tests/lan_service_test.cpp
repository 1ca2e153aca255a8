// The control socket against the real varkolin-lan in a network namespace of the test's own (as root).
#include "built_file.hpp"
#include "lan_world.hpp"

using namespace varkolin::test;

namespace {

// The real service in a network namespace of the test's own (it makes its TUN device there on connect); its
// socket, a file, is reachable from here. Needs root, as the service does.
class RealService : public LanWorld {
protected:
    void SetUp() override {
        if (getuid() != 0) GTEST_SKIP() << "the LAN service needs root";
        LanWorld::SetUp();
        ns = "vk-desk-" + std::to_string(getpid());
        ASSERT_EQ(
            std::system(("/usr/sbin/ip netns add " + ns + " && /usr/sbin/ip -n " + ns + " link set lo up").c_str()), 0);
        settings.service_uid = 0;
        settings.open_retry = 3s;
        settings.reply_wait = 15s;
        settings.start_wait = 2s;
        // The unit's start launches the service after a pause, so the socket is absent at first.
        write_file(dir / "start.sh", "(sleep 0.3; VARKOLIN_LAN_PIPE=" + settings.socket_path +
                                         " exec /usr/sbin/ip netns exec " + ns + " " + built_file(LAN_SERVICE_BINARY) +
                                         " run </dev/null >" + (dir / "service.log").string() + " 2>&1) &\necho $! > " +
                                         (dir / "service.pid").string() + "\n");
    }
    void TearDown() override {
        if (fs::exists(dir / "service.pid")) {
            const pid_t pid = std::stoi(slurp(dir / "service.pid"));
            kill(pid, SIGTERM);
            for (const auto give_up = Clock::now() + 30s; kill(pid, 0) == 0 && Clock::now() < give_up;)
                std::this_thread::sleep_for(20ms);
            kill(pid, SIGKILL);
        }
        if (!ns.empty()) (void)std::system(("/usr/sbin/ip netns delete " + ns + " 2>/dev/null").c_str());
        LanWorld::TearDown();
    }
    // Polls the service's status until `done` holds or the limit passes; the last status.
    json status_until(const std::function<bool(const json&)>& done, boost::asio::thread_pool& pool,
                      std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        json last;
        do {
            auto s = varkolin::test::run_coro(lan_request({{"cmd", "status"}}, settings, pool.get_executor()));
            last = s ? *s : json(answer_text(s));
            if (s && done((*s)["status"])) break;
            std::this_thread::sleep_for(50ms);
        } while (Clock::now() < end);
        return last;
    }
    std::string ns;
};

TEST_F(RealService, ConnectStartsTheServiceAndTheRepliesComeBackAsTheyCame) {
    boost::asio::thread_pool pool(1);
    varkolin::test::Standin standin;
    ASSERT_TRUE(standin.up());
    unit("inactive");
    // While the unit is stopped a status is answered here, and nothing is started.
    auto idle = varkolin::test::run_coro(lan_request({{"cmd", "status"}}, settings, pool.get_executor()));
    EXPECT_EQ(answer_text(idle), R"({"ok":true,"status":{"state":"idle"}})");
    EXPECT_FALSE(fs::exists(dir / "service.pid"));

    // A member's ticket for the LAN lobby 101, with a lobby key the service refuses: the connect starts the
    // unit, waits for the socket to appear, and hands the refusal back unchanged.
    auto [code, ticket] =
        standin.call(boost::beast::http::verb::post, "/api/posts/101/lan/ticket", json::object(), standin.token(2));
    ASSERT_EQ(code, 200u) << ticket.dump();
    const auto& t = ticket["data"];
    json connect = {{"cmd", "connect"},      {"lobbyId", 101},         {"address", t["address"]},
                    {"ticket", t["ticket"]}, {"lobbyKey", "c2hvcnQ="}, {"relay", {{"udp", t["relay"]["udp"]}}}};
    const auto start = Clock::now();
    auto r = varkolin::test::run_coro(lan_request(connect, settings, pool.get_executor()));
    ASSERT_TRUE(r) << r.error().message() << "\n" << slurp(dir / "service.log");
    EXPECT_GE(Clock::now() - start, 300ms);  // the socket came later than the start request
    EXPECT_NE(systemctl_calls().find("start --no-block -- varkolin-lan.service"), std::string::npos);
    EXPECT_EQ((*r)["ok"], false) << r->dump();
    EXPECT_TRUE((*r)["error"].is_string()) << r->dump();
    EXPECT_EQ((*r)["status"]["state"], "idle") << r->dump();

    // The unit runs now: a status goes to the service, which answers with its version.
    auto s = varkolin::test::run_coro(lan_request({{"cmd", "status"}}, settings, pool.get_executor()));
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_EQ((*s)["ok"], true) << s->dump();
    EXPECT_EQ((*s)["status"]["version"], "0.2.0") << s->dump();
    pool.join();
}

TEST_F(RealService, ConnectsThroughTheRelayAndDisconnects) {
    boost::asio::thread_pool pool(1);
    unit("inactive");
    // The stand-in runs in the service's namespace: the relay the ticket names, 127.0.0.1, is the service's own
    // loopback there.
    varkolin::test::Standin standin(ns);
    ASSERT_TRUE(standin.up());
    auto [code, ticket] =
        standin.call(boost::beast::http::verb::post, "/api/posts/101/lan/ticket", json::object(), standin.token(2));
    ASSERT_EQ(code, 200u) << ticket.dump();
    const auto& t = ticket["data"];
    ASSERT_TRUE(t["relay"]["udp"].is_object()) << ticket.dump();
    // The connect as the interface builds it from the ticket, but for the relay's WebSocket: the stand-in names
    // it wss://localhost:<port>, which the service takes only on the service's own host, so the UDP endpoint
    // alone is handed on.
    const json connect = {{"cmd", "connect"},          {"lobbyId", 101},
                          {"address", t["address"]},   {"ticket", t["ticket"]},
                          {"lobbyKey", t["lobbyKey"]}, {"relay", {{"udp", t["relay"]["udp"]}}}};
    auto r = varkolin::test::run_coro(lan_request(connect, settings, pool.get_executor()));
    ASSERT_TRUE(r) << r.error().message() << "\n" << slurp(dir / "service.log");
    EXPECT_EQ((*r)["ok"], true) << r->dump();
    const json& first = (*r)["status"]["state"];
    EXPECT_TRUE(first == "connecting" || first == "connected") << r->dump();
    EXPECT_EQ((*r)["status"]["lobbyId"], 101) << r->dump();
    EXPECT_EQ((*r)["status"]["address"], t["address"]) << r->dump();

    // The relay link comes up over UDP, and the relay holds the member.
    const json up = status_until([](const json& s) { return s["state"] == "connected"; }, pool, 30s);
    EXPECT_EQ(up["ok"], true) << up.dump();
    EXPECT_EQ(up["status"]["state"], "connected") << up.dump() << "\n" << slurp(dir / "service.log");
    EXPECT_EQ(up["status"]["transport"], "udp") << up.dump();
    EXPECT_EQ(up["status"]["address"], t["address"]) << up.dump();
    const json members = standin.call(boost::beast::http::verb::get, "/__test/relay").second["data"]["members"];
    ASSERT_EQ(members.size(), 1u) << members.dump();
    EXPECT_EQ(members[0]["lobbyId"], 101);
    EXPECT_EQ(members[0]["userId"], 2);
    EXPECT_EQ(members[0]["transport"], "udp");

    auto d = varkolin::test::run_coro(lan_request({{"cmd", "disconnect"}}, settings, pool.get_executor()));
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_EQ((*d)["ok"], true) << d->dump();
    EXPECT_EQ((*d)["status"]["state"], "idle") << d->dump();
    EXPECT_EQ((*d)["status"]["transport"], nullptr) << d->dump();
    auto after = varkolin::test::run_coro(lan_request({{"cmd", "status"}}, settings, pool.get_executor()));
    EXPECT_EQ(after ? (*after)["status"]["state"] : json(answer_text(after)), "idle");
    // The service said goodbye: the relay no longer holds the member.
    EXPECT_EQ(standin.call(boost::beast::http::verb::get, "/__test/relay").second["data"]["members"], json::array());
    pool.join();
}

}  // namespace
