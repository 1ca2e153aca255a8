/*
 * Tests the Linux autostart rules against a scratch config folder for each test.
 * apply_autostart_rule runs at every start: the first time it writes the desktop entry and a
 * marker file, and afterwards it only refreshes the Exec path. set_autostart is the settings
 * switch, and autostart_get and read_autostart_value read the entry back. The fixture builds an
 * AutostartEnv with a fixed program path and an empty build tree. The cases cover the first-run
 * default, turning off and staying off, the desktop's disable marks, marker parsing, build-tree
 * programs, an unknown or unwritable path, and Exec quoting as GLib's shell parser splits it.
 */
#include "autostart.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <glib.h>

using namespace varkolin::desktop;

namespace {

class Autostart : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep runs and tests from sharing a folder. The removal
        // clears anything left by an earlier run that did not reach TearDown.
        config =
            std::filesystem::temp_directory_path() / ("varkolin-autostart-" + std::to_string(getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(config);
    }
    void TearDown() override { std::filesystem::remove_all(config); }

    // The empty third field is the build tree, so this program never counts as a development
    // build.
    AutostartEnv env(const std::string& exe = "/opt/Varkolin/varkolin") const {
        return AutostartEnv{config, std::filesystem::path(exe), {}};
    }
    static std::string read(const std::filesystem::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void write(const std::filesystem::path& p, const std::string& text) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    // A failed read becomes its error text in angle brackets, so the mismatch shows up in the
    // assertion message instead of stopping the test.
    std::string exec_line() const {
        auto v = read_autostart_value(env());
        return v ? *v : "<" + v.error().full() + ">";
    }

    std::filesystem::path config;
};

TEST_F(Autostart, FirstRunTurnsItOnAndMarksTheDefaultApplied) {
    // Before any start there is no entry, so autostart reads as off.
    EXPECT_FALSE(autostart_get(env()));
    apply_autostart_rule(env());
    EXPECT_EQ(exec_line(), "\"/opt/Varkolin/varkolin\" --autostart");
    EXPECT_EQ(read(env().marker_file()), "1\n");
    EXPECT_TRUE(autostart_get(env()));
}

TEST_F(Autostart, TurnedOffInTheSettingsStaysOffAcrossStarts) {
    // After the first start has written the marker, later starts never recreate an entry that the
    // settings removed, even when the program runs from a new path.
    apply_autostart_rule(env());
    ASSERT_TRUE(set_autostart(env(), false));
    EXPECT_FALSE(std::filesystem::exists(env().entry_file()));
    apply_autostart_rule(env());
    apply_autostart_rule(env("/usr/lib/varkolin/varkolin"));
    EXPECT_FALSE(std::filesystem::exists(env().entry_file()));
    EXPECT_FALSE(autostart_get(env()));
    // Turning off what is already off is no error.
    EXPECT_TRUE(set_autostart(env(), false));
}

TEST_F(Autostart, DisabledMarkOfTheDesktopIsRespectedAndClearedByTurningOn) {
    apply_autostart_rule(env());
    // Either Hidden=true or X-GNOME-Autostart-enabled=false makes autostart read as off, while the
    // entry itself stays in place.
    for (const char* mark : {"Hidden=true\n", "X-GNOME-Autostart-enabled=false\n"}) {
        write(env().entry_file(),
              "[Desktop Entry]\nType=Application\nExec=\"/old/varkolin\" --autostart\n" + std::string(mark));
        EXPECT_FALSE(autostart_get(env())) << mark;
        // Later starts still refresh the path and leave the mark alone.
        apply_autostart_rule(env());
        EXPECT_EQ(exec_line(), "\"/opt/Varkolin/varkolin\" --autostart");
        EXPECT_NE(read(env().entry_file()).find(mark), std::string::npos) << mark;
        EXPECT_FALSE(autostart_get(env())) << mark;
        // Turning it on in the settings removes the mark.
        ASSERT_TRUE(set_autostart(env(), true));
        EXPECT_EQ(read(env().entry_file()).find(mark), std::string::npos) << mark;
        EXPECT_TRUE(autostart_get(env())) << mark;
    }
    // The desktop's own "enabled" mark does not turn it off.
    write(env().entry_file(), "[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=true\nHidden=false\n");
    EXPECT_TRUE(autostart_get(env()));
}

TEST_F(Autostart, EveryStartRewritesTheEntryWithTheCurrentPath) {
    apply_autostart_rule(env());
    apply_autostart_rule(env("/home/ana/Apps/varkolin"));
    EXPECT_EQ(exec_line(), "\"/home/ana/Apps/varkolin\" --autostart");
    EXPECT_TRUE(autostart_get(env()));
}

TEST_F(Autostart, MarkerCountsOnlyAsAWholeNumber) {
    struct Case {
        std::string content;
        bool applied;
    };
    // A marker counts as applied only when it is one whole unsigned number that fits in 32 bits,
    // with a trailing newline allowed. So 4294967295 counts and 4294967296 does not; empty text,
    // words, two numbers or a minus sign do not count either. A marker that does not count makes
    // the first-run default run again and is rewritten as "1\n".
    const Case cases[] = {{"1\n", true}, {"0", true},      {"4294967295", true}, {"4294967296", false},
                          {"", false},   {"yes\n", false}, {"1 2", false},       {"-1", false}};
    for (const auto& c : cases) {
        // Clearing the folder on each case keeps the previous case's entry and marker from leaking
        // into this one.
        std::filesystem::remove_all(config);
        write(env().marker_file(), c.content);
        apply_autostart_rule(env());
        // Applied: a later start with no entry leaves it absent. Not applied: the first-run default runs again.
        EXPECT_EQ(std::filesystem::exists(env().entry_file()), !c.applied) << "'" << c.content << "'";
        EXPECT_EQ(read(env().marker_file()), c.applied ? c.content : "1\n") << "'" << c.content << "'";
    }
}

TEST_F(Autostart, ProgramsInsideTheBuildTreeNeitherRegisterNorMark) {
    // The program counts as inside the tree after the path is normalized: ".." is folded and a
    // trailing slash on the tree is ignored. A sibling folder whose name only begins like the tree
    // does not count, and an empty tree never matches.
    const struct {
        const char* exe;
        const char* tree;
        bool development;
    } cases[] = {
        {"/src/varkolin/build/desktop/varkolin", "/src/varkolin/build", true},
        {"/src/varkolin/build/desktop/varkolin", "/src/varkolin/build/", true},
        {"/src/varkolin/build/../build/varkolin", "/src/varkolin/build", true},
        {"/src/varkolin/build-local/desktop/varkolin", "/src/varkolin/build", false},
        {"/usr/bin/varkolin", "/src/varkolin/build", false},
        {"/usr/bin/varkolin", "", false},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(config);
        apply_autostart_rule(AutostartEnv{config, std::filesystem::path(c.exe), c.tree});
        // env() serves only to find the files; their location depends on config alone.
        EXPECT_EQ(std::filesystem::exists(env().entry_file()), !c.development) << c.exe << " in " << c.tree;
        EXPECT_EQ(std::filesystem::exists(env().marker_file()), !c.development) << c.exe << " in " << c.tree;
    }
}

TEST_F(Autostart, TurningOnKeepsTheEntrysOtherKeys) {
    // Turning on rewrites only the Exec line and drops the Hidden and enabled=false lines, keeping
    // every other key, localized names included, in its order.
    write(env().entry_file(),
          "[Desktop Entry]\nType=Application\nName=Varkolin\nExec=\"/old/varkolin\" --autostart\n"
          "X-GNOME-Autostart-Delay=10\nName[fa]=ورکولین\nHidden=true\n"
          "X-GNOME-Autostart-enabled=false\n");
    ASSERT_TRUE(set_autostart(env(), true));
    EXPECT_EQ(read(env().entry_file()),
              "[Desktop Entry]\nType=Application\nName=Varkolin\nExec=\"/opt/Varkolin/varkolin\" --autostart\n"
              "X-GNOME-Autostart-Delay=10\nName[fa]=ورکولین\n");
    EXPECT_TRUE(autostart_get(env()));
}

TEST_F(Autostart, UnknownProgramPathFailsTurningOnAndLeavesTheFirstRunForLater) {
    // Here the program path is an Error, not a path. Turning on returns that error's text
    // unchanged.
    const AutostartEnv unknown{config, varkolin::Error("no path"), {}};
    auto on = set_autostart(unknown, true);
    ASSERT_FALSE(on);
    EXPECT_EQ(on.error().full(), "no path");
    // The rule writes neither the entry nor the marker, so a later start with a known path still
    // applies the first-run default.
    apply_autostart_rule(unknown);
    EXPECT_FALSE(std::filesystem::exists(env().entry_file()));
    EXPECT_FALSE(std::filesystem::exists(env().marker_file()));
}

TEST_F(Autostart, UnwritableFolderLeavesTheMarkerUnwrittenSoTheNextStartRetries) {
    // A plain file where the autostart folder should be makes writing the entry fail.
    write(config / "autostart", "a file where the folder should be");
    EXPECT_FALSE(set_autostart(env(), true));
    apply_autostart_rule(env());
    EXPECT_FALSE(std::filesystem::exists(env().marker_file()));
}

TEST_F(Autostart, ExecLineQuotesPathsThatHoldSpecialCharacters) {
    // The path holds a space, a dollar sign, double quotes, a percent sign, a backslash and
    // backticks, each of which could break an unquoted Exec line.
    const std::string path = "/home/a b/$HOME/\"q\"/100%/back\\slash/`x`/varkolin";
    const AutostartEnv odd{config, std::filesystem::path(path), {}};
    ASSERT_TRUE(set_autostart(odd, true));
    auto line = read_autostart_value(odd);
    ASSERT_TRUE(line);
    // A desktop reads the line by the Exec rules: "%%" is a percent sign, the rest splits like a shell's words.
    std::string unpercented;
    // Folds each "%%" into one '%' before shell splitting, as a desktop would.
    for (std::size_t i = 0; i < line->size(); ++i) {
        unpercented += (*line)[i];
        if ((*line)[i] == '%' && i + 1 < line->size() && (*line)[i + 1] == '%') ++i;
    }
    gchar** argv = nullptr;
    gint argc = 0;
    // Exactly two words prove that the whole odd path survived quoting as one argument.
    ASSERT_TRUE(g_shell_parse_argv(unpercented.c_str(), &argc, &argv, nullptr));
    ASSERT_EQ(argc, 2);
    EXPECT_EQ(std::string(argv[0]), path);
    EXPECT_EQ(std::string(argv[1]), "--autostart");
    // GLib allocated argv, so g_strfreev frees both the array and its strings.
    g_strfreev(argv);
}

}  // namespace
