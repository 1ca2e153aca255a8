// The notification's logo file in the XDG data folder.
#include "config.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

using namespace varkolin::desktop;

namespace {

// Each test points XDG_DATA_HOME at a folder under the temp directory named by process id, so the
// logo is never written to the user's own data folder. Afterwards the old value is restored, or
// the variable is unset if there was none.
class NotificationLogo : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("XDG_DATA_HOME")) saved = old;
        root = std::filesystem::temp_directory_path() / ("varkolin-logo-" + std::to_string(getpid()));
        std::filesystem::remove_all(root);
        // root is removed and not recreated, so in the first test ensure_notification_logo has to
        // create the folders itself.
        setenv("XDG_DATA_HOME", root.c_str(), 1);
    }
    void TearDown() override {
        if (saved)
            setenv("XDG_DATA_HOME", saved->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(root);
    }
    std::string read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The path the tests expect ensure_notification_logo to write and return: the app's folder
    // under XDG_DATA_HOME.
    std::filesystem::path file() const { return root / "ir.varkolin.app" / "notification-logo.png"; }
    std::optional<std::string> saved;
    std::filesystem::path root;
};

TEST_F(NotificationLogo, WritesTheIconOnceAndRewritesAnyOtherContent) {
    EXPECT_EQ(ensure_notification_logo(), file().string());
    EXPECT_EQ(read(file()), app_icon_png());

    // The same bytes are left untouched.
    const auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    // Backdating the file separates a skipped write from a rewrite, because a rewrite would move
    // the time to now.
    std::filesystem::last_write_time(file(), old_time);
    EXPECT_EQ(ensure_notification_logo(), file().string());
    EXPECT_EQ(std::filesystem::last_write_time(file()), old_time);

    // Shorter, longer or other bytes are replaced.
    const std::string icon(app_icon_png());
    // One byte short, one byte extra and unrelated text each differ from the icon, so each must be
    // overwritten.
    for (const std::string& other : {icon.substr(0, icon.size() - 1), icon + "x", std::string("not a png")}) {
        std::ofstream(file(), std::ios::binary) << other;
        EXPECT_EQ(ensure_notification_logo(), file().string());
        EXPECT_EQ(read(file()), icon);
    }
}

TEST_F(NotificationLogo, UnwritableFolderGivesNoLogo) {
    std::filesystem::create_directories(root);
    // A plain file where the app folder belongs makes creating that folder fail, and the function
    // then returns nullopt.
    std::ofstream(root / "ir.varkolin.app") << "a file where the folder should be";
    EXPECT_EQ(ensure_notification_logo(), std::nullopt);
}

}  // namespace
