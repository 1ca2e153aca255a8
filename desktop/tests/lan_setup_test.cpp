// LAN service control against programs of the test's own: the version test, the install through pkexec, starting
// the service through systemd, and the quit's disconnect.
#include "lan_world.hpp"

using namespace varkolin::test;

namespace {

TEST_F(LanWorld, SetupStatusComparesVersionTextsAndAsksOnlyWhatItNeeds) {
    struct Case {
        const char* name;
        std::optional<std::string> bundled;    // printf text; none: no file
        std::optional<std::string> installed;  // the installed program's text
        std::optional<std::string> state;      // none: no unit
        std::string expect;
    };
    const std::vector<Case> cases = {
        {"equal", "0.2.0\\n", "0.2.0\\n", "active",
         R"({"supported":true,"installed":true,"running":true,"bundledVersion":"0.2.0","installedVersion":"0.2.0","needsUpdate":false})"},
        {"installed older, stopped", "0.2.1", "0.2.0", "inactive",
         R"({"supported":true,"installed":true,"running":false,"bundledVersion":"0.2.1","installedVersion":"0.2.0","needsUpdate":true})"},
        {"installed newer", "0.1.9", "0.2.0", "failed",
         R"({"supported":true,"installed":true,"running":false,"bundledVersion":"0.1.9","installedVersion":"0.2.0","needsUpdate":true})"},
        {"starting", "0.2.0\\n\\n\\n", "  0.2.0 \\r\\n", "activating",
         R"({"supported":true,"installed":true,"running":false,"bundledVersion":"0.2.0","installedVersion":"0.2.0","needsUpdate":false})"},
        {"bundled missing", std::nullopt, "0.2.0", "active",
         R"({"supported":true,"installed":true,"running":true,"bundledVersion":null,"installedVersion":"0.2.0","needsUpdate":false})"},
        {"not installed", "0.2.0", "0.1.0", std::nullopt,
         R"({"supported":true,"installed":false,"running":false,"bundledVersion":"0.2.0","installedVersion":null,"needsUpdate":false})"},
        {"not UTF-8", "0.2\\377", "0.2.0", "active",
         R"({"supported":true,"installed":true,"running":true,"bundledVersion":"0.2�","installedVersion":"0.2.0","needsUpdate":true})"},
    };
    for (const auto& c : cases) {
        fs::remove(settings.bundled);
        fs::remove(dir / "unit-state");
        fs::remove(settings.installed.string() + ".runs");
        if (c.bundled) program(settings.bundled, *c.bundled);
        if (c.installed) program(settings.installed, *c.installed);
        if (c.state) unit(*c.state);
        EXPECT_EQ(read_lan_setup_status(settings).dump(), c.expect) << c.name;
        // The installed copy is run only when the unit exists.
        EXPECT_EQ(fs::exists(settings.installed.string() + ".runs"), c.state.has_value()) << c.name;
    }
}

TEST_F(LanWorld, VersionTestFailuresGiveNoVersion) {
    program(settings.bundled, "0.2.0", 1);
    EXPECT_EQ(service_program_version(settings.bundled, 30s), std::nullopt);
    write_file(settings.bundled, "#!/bin/sh\nexec sleep 600\n", true);
    const auto start = Clock::now();
    EXPECT_EQ(service_program_version(settings.bundled, 300ms), std::nullopt);
    EXPECT_LT(Clock::now() - start, 60s);     // ended at the limit, not waited for
    write_file(settings.bundled, "0.2.0\n");  // not executable
    EXPECT_EQ(service_program_version(settings.bundled, 30s), std::nullopt);
    EXPECT_EQ(service_program_version(dir / "none", 30s), std::nullopt);
    // Only standard output counts.
    write_file(settings.bundled, "#!/bin/sh\necho noise >&2\necho 0.2.0\n", true);
    EXPECT_EQ(service_program_version(settings.bundled, 30s), "0.2.0");
}

TEST_F(LanWorld, InstallRunsTheBundledProgramThroughPkexec) {
    EXPECT_EQ(install_lan_service(settings).error().message(),
              "فایل سرویس LAN کنار برنامه پیدا نشد؛ اپ رو دوباره نصب کن.");
    EXPECT_FALSE(fs::exists(dir / "pkexec.args"));

    program(settings.bundled, "0.2.0", 0);
    EXPECT_TRUE(install_lan_service(settings));
    EXPECT_EQ(slurp(dir / "pkexec.args"), settings.bundled.string() + " install\n");

    struct Case {
        int pkexec_exit;  // -1: pkexec runs the program, which exits 3
        std::string text;
    };
    for (const auto& c : std::vector<Case>{
             {126, "cancelled"},
             {127, "نصب شروع نشد: pkexec refused (exit 127)"},
             {-1, "نصب سرویس LAN ناموفق بود (جزئیات: /var/log/varkolin/lan.log)."},
         }) {
        fs::remove(dir / "pkexec-exit");
        program(settings.bundled, "0.2.0", c.pkexec_exit < 0 ? 3 : 0);
        if (c.pkexec_exit >= 0) write_file(dir / "pkexec-exit", std::to_string(c.pkexec_exit));
        auto r = install_lan_service(settings);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message(), c.text);
    }
    settings.pkexec = dir / "no-pkexec";
    EXPECT_EQ(install_lan_service(settings).error().message(), "نصب شروع نشد: No such file or directory (os error 2)");
}

// The pkexec prompt waits for the player without a bound: while it is open, the LAN status requests the page
// makes every few seconds still answer at once, the quit's disconnect still goes out, and closing the program ends
// the waiting pkexec.
TEST_F(LanWorld, AnOpenInstallPromptHoldsBackNeitherStatusRequestsNorTheQuit) {
    program(settings.bundled, "0.2.0", 0);
    // A prompt left open: pkexec waits until it is ended.
    write_file(settings.pkexec, "#!/bin/sh\necho $$ > " + (dir / "pkexec.pid").string() + "\nexec sleep 600\n", true);
    FakeApp app(dir / "config");
    app.lan = settings;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work(app.io.get_executor());
    std::thread runtime([&] { app.io.run(); });

    std::promise<Answer> installed;
    ASSERT_TRUE(
        invoke_handler(app, "lan_install", json::object(), [&](Answer a) { installed.set_value(std::move(a)); }));
    for (const auto give_up = Clock::now() + 30s; !fs::exists(dir / "pkexec.pid") && Clock::now() < give_up;)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(dir / "pkexec.pid")) << "the prompt never opened";

    for (int i = 0; i < 3; ++i) {
        std::promise<Answer> status;
        const auto asked = Clock::now();
        ASSERT_TRUE(invoke_handler(app, "lan_request", {{"request", {{"cmd", "status"}}}},
                                   [&](Answer a) { status.set_value(std::move(a)); }));
        auto answer = status.get_future();
        ASSERT_EQ(answer.wait_for(60s), std::future_status::ready) << "a status request waited behind the prompt";
        EXPECT_EQ(answer.get().value().dump(), R"({"ok":true,"status":{"state":"idle"}})");
        EXPECT_LT(Clock::now() - asked, 60s);  // the prompt stays open for 600 s
    }
    // The quit's disconnect is not held back either.
    const auto quit_at = Clock::now();
    unit("active");
    varkolin::test::run_coro(disconnect_lan_on_quit(settings, 300s));
    EXPECT_LT(Clock::now() - quit_at, 60s);  // well within the quit's own limit

    // Closing ends the waiting pkexec; the install answers "cancelled".
    auto done = installed.get_future();
    EXPECT_EQ(done.wait_for(100ms), std::future_status::timeout);
    app.closing_ = true;
    ASSERT_EQ(done.wait_for(30s), std::future_status::ready) << "pkexec was not ended";
    EXPECT_EQ(done.get().error().message(), "cancelled");
    const pid_t pid = std::stoi(slurp(dir / "pkexec.pid"));
    EXPECT_NE(::kill(pid, 0), 0) << "pkexec still runs";

    work.reset();
    runtime.join();
}

TEST_F(LanWorld, ServiceStartFollowsTheUnitState) {
    // No unit: a connect is refused at once, nothing is started.
    EXPECT_EQ(ensure_lan_service_running(settings).error().message(), "not_installed");
    // Running: nothing to do.
    unit("active");
    EXPECT_TRUE(ensure_lan_service_running(settings));
    EXPECT_EQ(systemctl_calls().find("start"), std::string::npos);
    // Stopped: started without waiting for the job, then seen running.
    unit("inactive");
    EXPECT_TRUE(ensure_lan_service_running(settings));
    EXPECT_NE(systemctl_calls().find("start --no-block -- varkolin-lan.service"), std::string::npos);
    // Stopping: no start request; the wait runs out.
    fs::remove(dir / "systemctl.log");
    unit("deactivating");
    settings.start_wait = 400ms;
    const auto start = Clock::now();
    EXPECT_EQ(ensure_lan_service_running(settings).error().message(), "سرویس LAN بهموقع روشن نشد.");
    EXPECT_GE(Clock::now() - start, settings.start_wait);
    EXPECT_EQ(systemctl_calls().find("start"), std::string::npos);
    // A failed start request carries systemctl's words.
    unit("failed");
    write_file(dir / "start-fails", "");
    EXPECT_EQ(ensure_lan_service_running(settings).error().message(),
              "سرویس LAN روشن نشد: Job for varkolin-lan.service failed. (systemctl exit 1)");
}

// Starting the service asks systemd for the unit's state once, then starts it only when stopped.
TEST_F(LanWorld, ConnectAsksSystemdForTheStateOnce) {
    const std::string show = "show --property=LoadState,ActiveState -- varkolin-lan.service\n";
    const std::string start = "start --no-block -- varkolin-lan.service\n";
    struct Case {
        std::optional<std::string> state;
        std::string calls;  // systemctl's arguments, one run a line
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {std::nullopt, show, "not_installed"},
        {"active", show, "ok"},
        {"inactive", show + start + show, "ok"},  // the fake's start leaves the unit active at once
        {"failed", show + start + show, "ok"},
    };
    for (const auto& c : cases) {
        fs::remove(dir / "systemctl.log");
        fs::remove(dir / "unit-state");
        if (c.state) unit(*c.state);
        const auto r = ensure_lan_service_running(settings);
        EXPECT_EQ(r ? "ok" : r.error().message(), c.outcome) << c.state.value_or("no unit");
        EXPECT_EQ(systemctl_calls(), c.calls) << c.state.value_or("no unit");
    }
}

TEST_F(LanWorld, QuitAsksARunningServiceToDisconnectWithinTheLimit) {
    // A stopped service has nothing listening on its socket: no socket file, or one left behind by a service that
    // ended. Either way the quit neither waits for it nor starts it: nothing is run, and it ends well within the
    // limit (the channel's own wait for a starting service would be 300 s).
    settings.open_retry = 300s;
    settings.reply_wait = 300s;
    unit("inactive");
    for (const bool stale_socket : {false, true}) {
        if (stale_socket) {
            LineServer ended(settings.socket_path, std::nullopt);
            ended.finish();  // closed, its file left in place
            ASSERT_TRUE(fs::exists(settings.socket_path));
        }
        const auto start = Clock::now();
        varkolin::test::run_coro(disconnect_lan_on_quit(settings, 300s));
        EXPECT_LT(Clock::now() - start, 60s) << "stale socket: " << stale_socket;  // well within the limit
        EXPECT_EQ(systemctl_calls(), "") << "stale socket: " << stale_socket;
        EXPECT_EQ(slurp(dir / "unit-state"), "inactive\n") << "stale socket: " << stale_socket;
    }
    // Running and answering: it gets the disconnect.
    unit("active");
    {
        LineServer server(settings.socket_path, "{\"ok\":true}\n");
        varkolin::test::run_coro(disconnect_lan_on_quit(settings, 30s));
        server.finish();
        EXPECT_EQ(server.received, "{\"cmd\":\"disconnect\"}\n");
    }
    // Running but silent: the request goes out and the quit goes on after the limit.
    LineServer silent(settings.socket_path, std::nullopt);
    const auto start = Clock::now();
    varkolin::test::run_coro(disconnect_lan_on_quit(settings, 200ms));
    EXPECT_GE(Clock::now() - start, 200ms);
    EXPECT_LT(Clock::now() - start, 60s);  // at the limit, not the channel's 300 s wait
    silent.finish();
    EXPECT_EQ(silent.received, "{\"cmd\":\"disconnect\"}\n");
    // Not once was the unit's state asked or a start run: the quit decides by the socket alone.
    EXPECT_EQ(systemctl_calls(), "");
}

}  // namespace
