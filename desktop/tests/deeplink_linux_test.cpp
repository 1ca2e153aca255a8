// The scheme's desktop entry and the user's mimeapps.list.
#include "deeplink.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace varkolin::desktop;

namespace {

// Reads a whole file as text; a file that cannot be opened gives an empty string.
std::string read(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets its own root, named by process id and test name, so no two tests share files. The
// data folder, config folder and logo path all point inside that root.
class SchemeEntry : public ::testing::Test {
protected:
    void SetUp() override {
        root =
            std::filesystem::temp_directory_path() / ("varkolin-scheme-" + std::to_string(getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        // entry_file() and mimeapps_file() are derived from these fields, and the tests read both
        // through them.
        reg = SchemeRegistration{root / "data", root / "config", "/opt/Varkolin/varkolin", root / "logo.png"};
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    std::filesystem::path root;
    SchemeRegistration reg;
};

TEST_F(SchemeEntry, RegistersTheProgramAsTheDefaultHandler) {
    ASSERT_TRUE(register_url_scheme(reg));
    const std::string entry = read(reg.entry_file());
    // Exec quotes the executable path and hands the link over as %u. NoDisplay keeps the entry out
    // of application menus.
    EXPECT_NE(entry.find("Exec=\"/opt/Varkolin/varkolin\" %u\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/varkolin;\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("NoDisplay=true\n"), std::string::npos) << entry;
    // With no list present, a new one is written with both sections: the scheme's default and its
    // added association.
    EXPECT_EQ(read(reg.mimeapps_file()),
              "[Default Applications]\nx-scheme-handler/varkolin=varkolin.desktop\n\n"
              "[Added Associations]\nx-scheme-handler/varkolin=varkolin.desktop;\n");
}

TEST_F(SchemeEntry, KeepsTheUsersOtherChoicesAndNamesTheCurrentPathEachTime) {
    std::filesystem::create_directories(reg.mimeapps_file().parent_path());
    // The list starts with a comment, another type's default, a stale default for the scheme and
    // two other added handlers. "xvarkolin.desktop" checks that names are matched whole, not by
    // suffix.
    std::ofstream(reg.mimeapps_file())
        << "# mine\n\n[Default Applications]\ntext/html=firefox.desktop\n"
           "x-scheme-handler/varkolin=old.desktop\n\n"
           "[Added Associations]\nx-scheme-handler/varkolin=other.desktop;xvarkolin.desktop;\n";
    ASSERT_TRUE(register_url_scheme(reg));
    // Registering a second time with a new path must rewrite the Exec line. The list must stay as
    // after the first call: the default replaced, varkolin.desktop listed once and first among the
    // added ones, and the other lines kept in order.
    reg.exe = "/home/ana/varkolin/varkolin";
    ASSERT_TRUE(register_url_scheme(reg));
    EXPECT_EQ(read(reg.mimeapps_file()),
              "# mine\n\n[Default Applications]\ntext/html=firefox.desktop\n"
              "x-scheme-handler/varkolin=varkolin.desktop\n\n"
              "[Added Associations]\nx-scheme-handler/varkolin=varkolin.desktop;other.desktop;xvarkolin.desktop;\n");
    EXPECT_NE(read(reg.entry_file()).find("Exec=\"/home/ana/varkolin/varkolin\" %u\n"), std::string::npos);
}

TEST_F(SchemeEntry, ALinkedListIsWrittenThroughItsLink) {
    const auto target = root / "dotfiles" / "mimeapps.list";
    std::filesystem::create_directories(target.parent_path());
    std::ofstream(target) << "[Default Applications]\ntext/html=firefox.desktop\n";
    std::filesystem::create_directories(reg.mimeapps_file().parent_path());
    // mimeapps.list is a symbolic link to a file elsewhere. After registering, the link must still
    // be a link, and its target must hold the new default next to the earlier entry.
    std::filesystem::create_symlink(target, reg.mimeapps_file());
    ASSERT_TRUE(register_url_scheme(reg));
    EXPECT_TRUE(std::filesystem::is_symlink(reg.mimeapps_file()));
    EXPECT_NE(read(target).find("x-scheme-handler/varkolin=varkolin.desktop\n"), std::string::npos) << read(target);
    EXPECT_NE(read(target).find("text/html=firefox.desktop\n"), std::string::npos) << read(target);
}

TEST_F(SchemeEntry, UnreadableListIsLeftAloneAndReported) {
    std::filesystem::create_directories(reg.mimeapps_file().parent_path());
    // Text with no group header cannot be parsed as a key file. register_url_scheme then reports
    // failure and leaves the bytes exactly as they were.
    std::ofstream(reg.mimeapps_file()) << "not a key file at all\n";
    auto done = register_url_scheme(reg);
    ASSERT_FALSE(done);
    EXPECT_EQ(read(reg.mimeapps_file()), "not a key file at all\n");
}

}  // namespace
