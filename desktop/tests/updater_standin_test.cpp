// The updater against the stand-in over its test TLS: the manifest and download (progress events, oversize and
// wrong-key refusals, the time limit) and the install of both programs.
#include "update_world.hpp"

using namespace varkolin::test;

namespace {

TEST_F(UpdaterStandinTest, ChecksDownloadsVerifiesAndInstallsBothProgramsWithProgress) {
    StandinUpdate standin("0.4.6", package_file, test_secret_key());
    ASSERT_NE(standin.port, 0);
    Updater updater(settings(standin.endpoint(), test_public_key()));

    // Nothing is installed before it is offered by a check.
    EXPECT_FALSE(updater.download_and_install("0.4.6", nullptr));

    auto found = updater.check(8000ms);
    ASSERT_TRUE(found) << found.error().full();
    ASSERT_TRUE(found->is_object()) << found->dump();
    EXPECT_EQ((*found)["version"], "0.4.6");
    EXPECT_EQ((*found)["currentVersion"], "0.4.5");
    EXPECT_TRUE((*found)["date"].is_string());

    EXPECT_FALSE(updater.download_and_install("0.4.7", nullptr));  // not the offered version

    std::vector<json> events;
    auto installed = updater.download_and_install("0.4.6", [&](const json& e) { events.push_back(e); });
    ASSERT_TRUE(installed) << installed.error().full();
    EXPECT_EQ(read_file(target), read_file(kFixture046));
    EXPECT_EQ(read_file(lan_target), read_file(kFixture047));
    // Each keeps its mode; nothing else is left in the folder.
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat(lan_target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(std::distance(fs::directory_iterator(install), fs::directory_iterator()), 2);

    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), json({{"event", "Started"}, {"data", {{"contentLength", package.size()}}}}));
    EXPECT_EQ(events.back(), json({{"event", "Finished"}}));
    std::size_t sum = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        ASSERT_EQ(events[i]["event"], "Progress") << events[i].dump();
        const std::size_t chunk = events[i]["data"]["chunkLength"];
        EXPECT_GT(chunk, 0u);
        sum += chunk;
    }
    EXPECT_EQ(sum, package.size());
}

// A signed package that is not a pair of programs of this machine answering the offered version never replaces
// anything: the install fails with the reason and both old programs stay.
TEST_F(UpdaterStandinTest, APackageThatIsNotTheProgramsOfThisVersionLeavesBothInPlace) {
    const fs::path script = dir.path / "script";
    write_file(script, "#!/bin/sh\necho 0.4.6\n");
    ::chmod(script.c_str(), 0755);
    const fs::path text = dir.path / "text";
    write_file(text, "Varkolin 0.4.6 test package\n");
    struct Case {
        std::string name;
        std::optional<std::string> package;  // none: the stand-in's own text file
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"the stand-in's text file", std::nullopt, "not a tar archive"},
        {"a script", make_package(dir.path, "script.tar", {{"varkolin", script}, {"varkolin-lan", kFixture047}}, false),
         "not a program for this computer"},
        {"another version",
         make_package(dir.path, "older.tar.gz", {{"varkolin", kFixture047}, {"varkolin-lan", kFixture047}}),
         "answers version \"0.4.7\", not 0.4.6"},
        {"a LAN service that is no program",
         make_package(dir.path, "lan-text.tar.gz", {{"varkolin", kFixture046}, {"varkolin-lan", text}}),
         "the new varkolin-lan is not a program"},
        // echo is a program of this machine, but its answer to "version" is no version.
        {"a LAN service answering no version",
         make_package(dir.path, "lan-echo.tar.gz", {{"varkolin", kFixture046}, {"varkolin-lan", "/bin/echo"}}),
         "the new varkolin-lan answers version \"version\""},
        {"no LAN service", make_package(dir.path, "client-only.tar.gz", {{"varkolin", kFixture046}}),
         "holds no varkolin-lan"},
        {"something more",
         make_package(dir.path, "more.tar.gz",
                      {{"varkolin", kFixture046}, {"varkolin-lan", kFixture047}, {"run.sh", script}}),
         "unexpected entry: run.sh"},
    };
    for (const auto& c : cases) {
        StandinUpdate standin("0.4.6", c.package ? fs::path(*c.package) : fs::path(), test_secret_key());
        ASSERT_NE(standin.port, 0) << c.name;
        Updater updater(settings(standin.endpoint(), test_public_key()));
        auto found = updater.check(8000ms);
        ASSERT_TRUE(found && found->is_object()) << c.name;
        auto r = updater.download_and_install("0.4.6", nullptr);
        ASSERT_FALSE(r) << c.name;
        EXPECT_NE(r.error().full().find(c.reason), std::string::npos) << c.name << ": " << r.error().full();
        expect_untouched();
    }
}

// No update is offered where it could not be installed: without a key, for a program run from its build tree, or
// when the program, the LAN service beside it or their folder is read-only. The manifest is not even fetched.
TEST_F(UpdaterStandinTest, NothingIsOfferedWhereItCouldNotBeInstalled) {
    StandinUpdate standin("0.4.6", package_file, test_secret_key());
    ASSERT_NE(standin.port, 0);
    struct Case {
        std::string name;
        std::function<void(UpdaterSettings&)> arrange;
        std::function<void()> undo;
    };
    const std::vector<Case> cases = {
        {"no key", [](UpdaterSettings& s) { s.public_key.clear(); }, [] {}},
        {"run from its build tree", [&](UpdaterSettings& s) { s.build_tree = dir.path; }, [] {}},
        {"read-only program", [&](UpdaterSettings&) { ::chmod(target.c_str(), 0555); },
         [&] { ::chmod(target.c_str(), 0755); }},
        {"read-only LAN service", [&](UpdaterSettings&) { ::chmod(lan_target.c_str(), 0550); },
         [&] { ::chmod(lan_target.c_str(), 0750); }},
        {"read-only folder", [&](UpdaterSettings&) { ::chmod(install.c_str(), 0555); },
         [&] { ::chmod(install.c_str(), 0755); }},
        // Anyone could swap a checked program for another between its check and its rename.
        {"folder writable by everyone", [&](UpdaterSettings&) { ::chmod(install.c_str(), 0777); },
         [&] { ::chmod(install.c_str(), 0755); }},
        {"folder of another user", [&](UpdaterSettings&) { ASSERT_EQ(::chown(install.c_str(), 54600, -1), 0); },
         [&] { ASSERT_EQ(::chown(install.c_str(), ::geteuid(), -1), 0); }},
    };
    for (const auto& c : cases) {
        auto s = settings(standin.endpoint(), test_public_key());
        c.arrange(s);
        EXPECT_FALSE(update_installable(s)) << c.name;
        Updater updater(s);
        auto found = updater.check(8000ms);
        ASSERT_TRUE(found) << c.name << ": " << found.error().full();
        EXPECT_TRUE(found->is_null()) << c.name;
        EXPECT_FALSE(updater.download_and_install("0.4.6", nullptr)) << c.name;
        c.undo();
    }
    // Everything in order: offered.
    auto found = Updater(settings(standin.endpoint(), test_public_key())).check(8000ms);
    ASSERT_TRUE(found && found->is_object());
    expect_untouched();
}

// The folders above the install folder count too: whoever may rename one of them may put another folder in the
// checked one's place. A folder everyone may write is safe only when it is sticky (like /tmp) and its owner is root
// or this user; a group may write it only when it is this user's own. Links are followed to where they lead.
TEST_F(UpdaterStandinTest, NotInstallableUnderAFolderOtherUsersMayWrite) {
    const fs::path above = dir.path / "above";
    const fs::path parent = above / "parent";
    const fs::path nested = parent / "opt";
    fs::create_directories(nested);
    fs::copy_file(target, nested / "varkolin");
    fs::copy_file(lan_target, nested / "varkolin-lan");
    const fs::path link = dir.path / "link";
    fs::create_directory_symlink(nested, link);
    constexpr uid_t kOtherUser = 54600;
    constexpr gid_t kOtherGroup = 54600;
    struct Case {
        std::string name;
        fs::path folder;  // the folder whose mode and owners are changed
        mode_t mode;
        uid_t owner;
        gid_t group;
        fs::path install;  // the folder the programs are reached through
        bool installable;
    };
    const uid_t me = ::geteuid();
    const gid_t my_group = ::getegid();
    const std::vector<Case> cases = {
        {"parent of this user", parent, 0755, me, my_group, nested, true},
        {"parent everyone may write", parent, 0777, me, my_group, nested, false},
        {"sticky parent everyone may write", parent, 01777, me, my_group, nested, true},
        {"sticky parent of another user", parent, 01777, kOtherUser, my_group, nested, false},
        {"parent of another user", parent, 0755, kOtherUser, my_group, nested, false},
        {"parent another group may write", parent, 0775, me, kOtherGroup, nested, false},
        {"parent this user's group may write", parent, 0775, me, my_group, nested, true},
        {"grandparent everyone may write", above, 0777, me, my_group, nested, false},
        {"sticky grandparent everyone may write", above, 01777, me, my_group, nested, true},
        {"through a link, grandparent everyone may write", above, 0777, me, my_group, link, false},
        {"through a link, all in order", above, 0755, me, my_group, link, true},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(::chown(c.folder.c_str(), c.owner, c.group), 0) << c.name;
        ASSERT_EQ(::chmod(c.folder.c_str(), c.mode), 0) << c.name;
        auto s = settings("https://localhost:1/", test_public_key());
        s.target = c.install / "varkolin";
        s.lan_target = c.install / "varkolin-lan";
        const auto installable = update_installable(s);
        EXPECT_EQ(static_cast<bool>(installable), c.installable)
            << c.name << (installable ? std::string() : ": " + installable.error().full());
        if (!installable) {
            EXPECT_NE(installable.error().full().find(c.folder.string() + " may be written by other users"),
                      std::string::npos)
                << c.name << ": " << installable.error().full();
        }
        ASSERT_EQ(::chown(c.folder.c_str(), me, my_group), 0) << c.name;
        ASSERT_EQ(::chmod(c.folder.c_str(), 0755), 0) << c.name;
    }
}

TEST_F(UpdaterStandinTest, RefusesAPackageOfAnotherKeyOrTooLargeAndKeepsTheProgram) {
    StandinUpdate standin("0.4.6", package_file, test_secret_key());
    ASSERT_NE(standin.port, 0);
    TempDir keys;
    const KeyPair other = make_key(keys.path, "other");

    {
        Updater updater(settings(standin.endpoint(), other.configured()));
        ASSERT_TRUE(updater.check(8000ms));
        auto r = updater.download_and_install("0.4.6", nullptr);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().full().find("signature"), std::string::npos) << r.error().full();
        // The offer stands: a second attempt runs (and fails) again rather than being refused as busy.
        auto again = updater.download_and_install("0.4.6", nullptr);
        ASSERT_FALSE(again);
        EXPECT_NE(again.error().full().find("signature"), std::string::npos) << again.error().full();
    }
    {
        // The manifest declares a size past the limit: nothing is offered.
        auto s = settings(standin.endpoint(), test_public_key());
        s.package_limit = package.size() - 1;
        Updater updater(s);
        auto found = updater.check(8000ms);
        ASSERT_FALSE(found);
        EXPECT_NE(found.error().full().find("larger than"), std::string::npos) << found.error().full();
        EXPECT_FALSE(updater.download_and_install("0.4.6", nullptr));
    }
    {
        auto s = settings(standin.endpoint(), test_public_key());
        s.manifest_limit = 64;
        Updater updater(s);
        auto r = updater.check(8000ms);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().full().find("larger than"), std::string::npos) << r.error().full();
    }
    expect_untouched();
}

// The manifest's word is checked against the package: its declared size bounds the download before any byte is
// kept, and the version the signature vouches for must be the one offered.
TEST_F(UpdaterStandinTest, PackageMustBeTheDeclaredSizeAndTheSignedVersion) {
    {
        StandinUpdate standin("0.4.6", package_file, test_secret_key(),
                              {"--update-declared-size", std::to_string(package.size() - 16)});
        ASSERT_NE(standin.port, 0);
        Updater updater(settings(standin.endpoint(), test_public_key()));
        ASSERT_TRUE(updater.check(8000ms));
        std::vector<json> events;
        auto r = updater.download_and_install("0.4.6", [&](const json& e) { events.push_back(e); });
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().full().find("larger than " + std::to_string(package.size() - 16) + " bytes"),
                  std::string::npos)
            << r.error().full();
        EXPECT_TRUE(events.empty());  // refused on the announced length, before any byte
    }
    {
        StandinUpdate standin("0.4.6", package_file, test_secret_key(), {"--update-signed-version", "0.4.7"});
        ASSERT_NE(standin.port, 0);
        Updater updater(settings(standin.endpoint(), test_public_key()));
        ASSERT_TRUE(updater.check(8000ms));
        auto r = updater.download_and_install("0.4.6", nullptr);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().full(),
                  "the update's signature check failed: the package is signed as version \"0.4.7\", not 0.4.6");
    }
    expect_untouched();
    const std::pair<const char*, const char*> comments[] = {
        {"varkolin-0.4.6.tar.gz 0.4.6", "0.4.6"}, {"0.4.6", ""}, {"name 0.4.6 ", ""}, {"", ""}};
    for (const auto& [comment, version] : comments) EXPECT_EQ(signed_version(comment), version) << comment;
}

TEST_F(UpdaterStandinTest, OffersNothingForTheRunningVersion) {
    StandinUpdate standin("0.4.5", package_file, test_secret_key());
    ASSERT_NE(standin.port, 0);
    Updater updater(settings(standin.endpoint(), test_public_key()));
    auto found = updater.check(8000ms);
    ASSERT_TRUE(found) << found.error().full();
    EXPECT_TRUE(found->is_null());
    EXPECT_FALSE(updater.download_and_install("0.4.5", nullptr));
}

TEST(UpdaterCheckTest, FailsWithinItsTimeLimitAndOnlyOverVerifiedTls) {
    // A server that accepts and never answers.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const auto port = acceptor.local_endpoint().port();
    boost::asio::ip::tcp::socket held(io);
    std::thread accept([&] {
        boost::system::error_code ec;
        acceptor.accept(held, ec);
    });
    // Settings under which an update could be installed, so that the manifest is fetched.
    TempDir dir;
    UpdaterSettings s;
    s.endpoint = "https://localhost:" + std::to_string(port) + "/download/latest.json";
    s.ca_file = TEST_CA_FILE;
    s.current_version = "0.4.5";
    s.public_key = to_base64(read_file(fs::path(TEST_UPDATE_KEY_DIR) / "minisign.pub"));
    s.target = dir.path / "varkolin";
    write_file(s.target, "installed");
    Updater updater(s);
    const auto start = std::chrono::steady_clock::now();
    auto r = updater.check(300ms);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().full().find("timed out"), std::string::npos) << r.error().full();
    EXPECT_LT(took, 60s);  // the server never answers: ended by the limit
    accept.join();

    // Plain http is refused outright.
    s.endpoint = "http://localhost:" + std::to_string(port) + "/download/latest.json";
    EXPECT_FALSE(Updater(s).check(300ms));
}

TEST_F(UpdaterStandinTest, RefusesAServerOutsideTheTrustedCertificates) {
    StandinUpdate standin("0.4.6", package_file, test_secret_key());
    ASSERT_NE(standin.port, 0);
    auto s = settings(standin.endpoint(), test_public_key());
    s.ca_file = "/etc/ssl/certs/ca-certificates.crt";  // the public roots: the test CA is not among them
    auto r = Updater(s).check(8000ms);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().full().find("TLS"), std::string::npos) << r.error().full();
}

}  // namespace
