// The control socket's exchange against servers of the test's own: one reply line as it came, the socket's
// owner, retries, and status requests that run no program.
#include "lan_world.hpp"

using namespace varkolin::test;

namespace {

TEST_F(LanWorld, ExchangeReadsOneReplyLineAsItCame) {
    const json status = {{"cmd", "status"}};
    const std::vector<std::pair<std::optional<std::string>, std::string>> table = {
        // A refusal is no failure here: it goes to the interface unchanged.
        {"{\"ok\":false,\"error\":\"refused\",\"status\":{\"state\":\"error\"}}\n",
         R"({"ok":false,"error":"refused","status":{"state":"error"}})"},
        {"{\"ok\":true}\nmore", R"({"ok":true})"},
        {"\xFF\n", "error: stream did not contain valid UTF-8"},
        {"",
         "error: [json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
         "unexpected end of input; expected '[', '{', or a literal"},
        {"{bad\n",
         "error: [json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing object "
         "key - invalid literal; last read: '{b'; expected string literal"},
        {std::nullopt, "error: سرویس LAN جواب نداد."},
    };
    for (const auto& [reply, answer] : table) {
        settings.reply_wait = reply ? 30s : 300ms;  // the silent server holds the connection for a second
        LineServer server(settings.socket_path, reply);
        const auto start = Clock::now();
        EXPECT_EQ(answer_text(varkolin::test::run_coro(control_request(status, settings))), answer);
        if (!reply) {
            EXPECT_GE(Clock::now() - start, settings.reply_wait);
        }
        EXPECT_EQ(server.received, "{\"cmd\":\"status\"}\n");
    }
}

TEST_F(LanWorld, TheSocketMustBelongToTheService) {
    settings.service_uid = getuid() + 1;
    LineServer server(settings.socket_path, "{\"ok\":true}\n");
    auto r = varkolin::test::run_coro(control_request({{"cmd", "connect"}, {"ticket", "v1.secret"}}, settings));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("به سرویس LAN وصل نشد: the socket is not the service's"))
        << r.error().message();
    // Nothing was sent: the ticket never left.
    server.finish();
    EXPECT_EQ(server.received, "");
}

TEST_F(LanWorld, MissingSocketIsRetriedUntilTheDeadline) {
    settings.open_retry = 1500ms;
    const auto start = Clock::now();
    auto r = varkolin::test::run_coro(control_request({{"cmd", "status"}}, settings));
    EXPECT_EQ(answer_text(r), "error: به سرویس LAN وصل نشد: No such file or directory (os error 2)");
    EXPECT_GE(Clock::now() - start, settings.open_retry);
    EXPECT_LT(Clock::now() - start, settings.open_retry + 10s);  // given up, not retrying on
}

TEST_F(LanWorld, RequestsOtherThanConnectAreAnsweredIdleWhileTheServiceIsDown) {
    boost::asio::thread_pool pool(1);
    for (auto state : {std::optional<std::string>(), std::optional<std::string>("inactive")}) {
        fs::remove(dir / "unit-state");
        if (state) unit(*state);
        for (const json& request : {json{{"cmd", "status"}}, json{{"cmd", "disconnect"}}, json{{"cmd", "refresh"}},
                                    json("connect"), json{{"nothing", 1}}}) {
            auto r = varkolin::test::run_coro(lan_request(request, settings, pool.get_executor()));
            EXPECT_EQ(answer_text(r), R"({"ok":true,"status":{"state":"idle"}})") << request.dump();
        }
    }
    EXPECT_EQ(systemctl_calls().find("start"), std::string::npos);
    pool.join();
}

// The page asks for the status every few seconds: that costs one connection attempt and never a process. Whatever
// systemd would say, only the channel decides: nothing listening is idle, a listener is asked, a listener that is
// not the service gets nothing.
TEST_F(LanWorld, StatusTriesTheChannelAndRunsNoProgram) {
    boost::asio::thread_pool pool(1);
    const json status = {{"cmd", "status"}};
    auto ask = [&] {
        return answer_text(varkolin::test::run_coro(lan_request(status, settings, pool.get_executor())));
    };
    const std::string idle = R"({"ok":true,"status":{"state":"idle"}})";
    for (auto state :
         {std::optional<std::string>(), std::optional<std::string>("active"), std::optional<std::string>("inactive")}) {
        fs::remove(dir / "unit-state");
        if (state) unit(*state);
        const auto start = Clock::now();
        EXPECT_EQ(ask(), idle) << state.value_or("no unit");
        EXPECT_LT(Clock::now() - start, settings.open_retry) << "nothing listens: no retries";
    }
    {
        // A socket file left by a service that ended: connections are refused, which is idle too.
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, settings.socket_path.c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        close(fd);
        ASSERT_TRUE(fs::exists(settings.socket_path));
        const auto start = Clock::now();
        EXPECT_EQ(ask(), idle);
        EXPECT_LT(Clock::now() - start, settings.open_retry);
    }
    {
        // The service listens (systemd knows nothing of it here): the status is its.
        unit("inactive");
        LineServer server(settings.socket_path, "{\"ok\":true,\"status\":{\"state\":\"connected\"}}\n");
        EXPECT_EQ(ask(), R"({"ok":true,"status":{"state":"connected"}})");
        server.finish();
        EXPECT_EQ(server.received, "{\"cmd\":\"status\"}\n");
    }
    {
        // A listener that is not the service: an error, and the request never left.
        settings.service_uid = getuid() + 1;
        LineServer stranger(settings.socket_path, "{\"ok\":true}\n");
        const std::string answer = ask();
        EXPECT_TRUE(answer.starts_with("error: به سرویس LAN وصل نشد: the socket is not the service's")) << answer;
        stranger.finish();
        EXPECT_EQ(stranger.received, "");
    }
    EXPECT_FALSE(fs::exists(dir / "systemctl.log")) << systemctl_calls();
    pool.join();
}

}  // namespace
