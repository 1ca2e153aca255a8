// The token store against a real Secret Service: gnome-keyring on the test's own session bus (the test runs
// under dbus-run-session), with its keyring files in a temporary home.
#include "token.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include <libsecret/secret.h>

#define GCR_API_SUBJECT_TO_CHANGE
#include <gcr/gcr-base.h>

#include "child.hpp"
#include "fake_app.hpp"
#include "keyring.hpp"

using namespace varkolin::desktop;

namespace {

class TokenStore : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
        home = std::filesystem::temp_directory_path() / ("varkolin-keyring-" + std::to_string(getpid()));
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home / "run");
        std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
        // The keyring's unlock prompts go to a prompter of the test's own, which answers as each test tells it.
        const char* prompter = gcr_mock_prompter_start();
        ASSERT_NE(prompter, nullptr);
        daemon =
            varkolin::test::start_keyring("varkolin-test", {"GNOME_KEYRING_TEST_PROMPTER=" + std::string(prompter)})
                .release();
        ASSERT_NE(daemon, nullptr) << "the Secret Service did not come up";
    }
    static void TearDownTestSuite() {
        gcr_mock_prompter_stop();
        delete daemon;
        daemon = nullptr;
        std::filesystem::remove_all(home);
    }
    void SetUp() override { ASSERT_TRUE(store.clear()); }

    std::optional<std::string> stored() {
        auto t = store.read();
        EXPECT_TRUE(t) << (t ? "" : t.error().full());
        if (!t || !*t) return std::nullopt;
        return std::string((*t)->view());
    }

    SessionTokenStore store;
    static inline std::filesystem::path home;
    static inline varkolin::test::Child* daemon = nullptr;
};

TEST_F(TokenStore, SetGetReplaceClear) {
    EXPECT_EQ(stored(), std::nullopt);
    ASSERT_TRUE(store.write("eyJhbGciOi.first.sig"));
    EXPECT_EQ(stored(), "eyJhbGciOi.first.sig");
    ASSERT_TRUE(store.write("second"));
    EXPECT_EQ(stored(), "second");
    ASSERT_TRUE(store.clear());
    EXPECT_EQ(stored(), std::nullopt);
    // Clearing what is not there succeeds.
    EXPECT_TRUE(store.clear());
}

TEST_F(TokenStore, NonAsciiTokensRoundTrip) {
    for (const std::string token : {"توکن-آرش-۱۲۳", "emoji \xF0\x9F\x98\x80 and ß"}) {
        ASSERT_TRUE(store.write(token));
        EXPECT_EQ(stored(), token);
    }
}

TEST_F(TokenStore, LengthLimitCountsUtf16Units) {
    const std::string exact(kMaxTokenUtf16Units, 'a');
    ASSERT_TRUE(store.write(exact));
    EXPECT_EQ(stored(), exact);
    // One more unit is refused and the stored token stays.
    EXPECT_FALSE(store.write(exact + "b"));
    EXPECT_EQ(stored(), exact);
    // A character beyond the basic plane takes two units: 639 of them plus two 'a' are 1280, plus three are 1281.
    std::string wide;
    for (int i = 0; i < 639; ++i) wide += "\xF0\x9F\x98\x80";
    EXPECT_TRUE(store.write(wide + "aa"));
    EXPECT_FALSE(store.write(wide + "aaa"));
    EXPECT_EQ(stored(), wide + "aa");
    EXPECT_FALSE(store.write("\xFF\xFE not UTF-8"));
}

TEST_F(TokenStore, SecretThatIsNotTextIsAnErrorNotNone) {
    // Another program wrote a binary secret under the same attributes.
    static const SecretSchema schema = {
        "ir.varkolin.app",
        SECRET_SCHEMA_NONE,
        {{"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    SecretValue* value = secret_value_new("\xC3\x28\xFF", 3, "application/octet-stream");
    ASSERT_TRUE(secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "other", value, nullptr, nullptr,
                                                  "user", "session", nullptr));
    secret_value_unref(value);
    auto t = store.read();
    ASSERT_FALSE(t);
    EXPECT_NE(t.error().full().find("not UTF-8"), std::string::npos);
    EXPECT_TRUE(store.clear());
    EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(TokenStore, CommandsStoreReadAndClearAndDriveTheFeed) {
    FakeApp app(home / "config");
    // The token commands answer from the keyring's own thread.
    auto ask = [&](const std::string& cmd, const json& args = json::object()) {
        auto answer = std::make_shared<std::promise<Answer>>();
        EXPECT_TRUE(invoke_handler(app, cmd, args, [answer](Answer a) { answer->set_value(std::move(a)); }));
        auto f = answer->get_future();
        EXPECT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready) << cmd;
        return f.get();
    };
    auto run = [&](const std::string& cmd, const json& args = json::object()) {
        auto answer = ask(cmd, args);
        EXPECT_TRUE(answer.ok()) << cmd << ": " << (!answer.ok() ? answer.error().message() : "");
        return answer.ok() ? answer.value() : json("failed");
    };
    EXPECT_EQ(run("session_token_get"), json(nullptr));
    EXPECT_EQ(run("session_token_remembered"), json(true));

    EXPECT_EQ(run("session_token_set", {{"token", "توکن.یک"}}), json(nullptr));
    EXPECT_EQ(run("session_token_get"), json("توکن.یک"));
    // Storing started a feed task.
    const auto first = app.live_.generation;
    EXPECT_NE(app.live_.task, nullptr);
    EXPECT_EQ(run("session_token_set", {{"token", "دو"}}), json(nullptr));
    EXPECT_GT(app.live_.generation, first);

    // A refused token leaves the stored one and the running feed as they were.
    const auto before = app.live_.generation;
    EXPECT_FALSE(ask("session_token_set", {{"token", std::string(1281, 'x')}}).ok());
    EXPECT_EQ(app.live_.generation, before);
    EXPECT_EQ(run("session_token_get"), json("دو"));

    // Clearing stops the feed, forgets the summary and reports the feed disconnected.
    app.live_.connected = true;
    app.live_.summary = json{{"latestUnreadAt", "x"}};
    EXPECT_EQ(run("session_token_clear"), json(nullptr));
    EXPECT_EQ(app.live_.task, nullptr);
    EXPECT_EQ(run("live_snapshot").dump(), R"({"connected":false,"summary":null})");
    ASSERT_EQ(app.emitted.size(), 1u);
    EXPECT_EQ(app.emitted[0].event, "live://status");
    EXPECT_EQ(app.emitted[0].payload, json(false));
    EXPECT_EQ(run("session_token_get"), json(nullptr));
    // Again with nothing stored and the feed already down: success, no second status event.
    EXPECT_EQ(run("session_token_clear"), json(nullptr));
    EXPECT_EQ(app.emitted.size(), 1u);
}

// A locked keyring asks once: a dismissed unlock leaves the stored token in place and is not asked again in the
// run.
TEST_F(TokenStore, ALockedKeyringAsksOnceAndADismissedUnlockKeepsTheToken) {
    ASSERT_TRUE(store.write("kept-token"));
    ASSERT_TRUE(varkolin::test::lock_default_collection());

    // The player dismisses the prompt: an error, not "no token", and nothing is deleted.
    SessionTokenStore dismissed;
    gcr_mock_prompter_set_delay_msec(0);
    gcr_mock_prompter_expect_password_cancel();
    auto first = dismissed.read();
    EXPECT_FALSE(first);
    EXPECT_FALSE(gcr_mock_prompter_is_expecting());
    // Asked once: the next read of the run fails without a prompt, so the unlock the prompter holds ready stays
    // unused (the later run below takes it); a sign-in then lasts for the run.
    gcr_mock_prompter_expect_password_ok("varkolin-test", nullptr);
    auto again = dismissed.read();
    EXPECT_FALSE(again);
    EXPECT_TRUE(gcr_mock_prompter_is_expecting());
    EXPECT_FALSE(dismissed.remembered());
    ASSERT_TRUE(dismissed.write("this-run-only"));
    auto memory = dismissed.read();
    ASSERT_TRUE(memory && *memory);
    EXPECT_EQ((*memory)->view(), "this-run-only");

    // A later run unlocks with the password and finds the token as it was.
    SessionTokenStore later;
    auto found = later.read();
    ASSERT_TRUE(found && *found) << (found ? "none" : found.error().full());
    EXPECT_EQ((*found)->view(), "kept-token");
}

// Another application's item with the same attribute is not ours: never read, replaced or deleted.
TEST_F(TokenStore, AnotherApplicationsItemWithTheSameAttributeIsLeftAlone) {
    static const SecretSchema foreign = {
        "org.example.other",
        SECRET_SCHEMA_NONE,
        {{"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    ASSERT_TRUE(secret_password_store_sync(&foreign, SECRET_COLLECTION_DEFAULT, "other", "their-secret", nullptr,
                                           nullptr, "user", "session", nullptr));
    auto theirs = [] {
        gchar* p = secret_password_lookup_sync(&foreign, nullptr, nullptr, "user", "session", nullptr);
        std::string out = p != nullptr ? p : "<gone>";
        if (p != nullptr) secret_password_free(p);
        return out;
    };
    EXPECT_EQ(stored(), std::nullopt);  // signed out: theirs is not taken for a token
    ASSERT_TRUE(store.write("ours"));   // sign-in
    EXPECT_EQ(stored(), "ours");
    EXPECT_EQ(theirs(), "their-secret");
    ASSERT_TRUE(store.clear());  // sign-out
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(theirs(), "their-secret");
    EXPECT_TRUE(secret_password_clear_sync(&foreign, nullptr, nullptr, "user", "session", nullptr));
}

// Without a Secret Service (run with a session bus address that leads nowhere): signing in works for the run, the
// token kept in memory only, and the store says it will not be remembered.
TEST(NoSecretService, TokensLiveInMemoryForTheRun) {
    const auto home = std::filesystem::temp_directory_path() / ("varkolin-nokeyring-" + std::to_string(getpid()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    SessionTokenStore store;
    auto none = store.read();
    ASSERT_TRUE(none) << none.error().full();
    EXPECT_EQ(*none, std::nullopt);
    EXPECT_FALSE(store.remembered());
    ASSERT_TRUE(store.write("in-memory"));
    auto got = store.read();
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((*got)->view(), "in-memory");
    ASSERT_TRUE(store.clear());
    got = store.read();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, std::nullopt);
    // Nothing was written anywhere in the home.
    EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(home), {}), 0);
    std::filesystem::remove_all(home);
}

}  // namespace
