// The install layout: `cmake --install` of this build puts the client and the LAN service in one folder, and the
// client's LAN control, seen from the installed client, finds the bundled service there and reads its version.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <random>

#include <varkolin/process.hpp>

#include "built_file.hpp"
#include "config.hpp"
#include "lan.hpp"

using namespace varkolin::desktop;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class InstallLayout : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        prefix = fs::temp_directory_path() / ("vk-layout-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
        varkolin::ProcessSettings install;
        install.time_limit = 120s;
        install.error_stream = varkolin::ErrorStream::Merged;
        const auto r = varkolin::run_process(
            {CMAKE_PROGRAM, "--install", varkolin::test::build_dir(), "--prefix", prefix.string()}, install);
        ASSERT_EQ(r.exit_code, 0) << r.out;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(prefix, ec);
    }
    fs::path prefix;
};

bool executable(const fs::path& p) { return access(p.c_str(), X_OK) == 0 && fs::is_regular_file(p); }

TEST_F(InstallLayout, BothProgramsShareOneFolderAndTheClientSeesTheBundledVersion) {
    const fs::path client = prefix / "bin" / "varkolin";
    const fs::path service = prefix / "bin" / "varkolin-lan";
    ASSERT_TRUE(executable(client)) << client;
    ASSERT_TRUE(executable(service)) << service;

    varkolin::ProcessSettings asked;
    asked.time_limit = 10s;
    const auto client_version = varkolin::run_process({client.string(), "--version"}, asked);
    EXPECT_EQ(client_version.exit_code, 0);
    EXPECT_EQ(varkolin::output_text(client_version.out), app_version);

    // The version the build's own program reports is what the installed client's lan_setup reports as bundled.
    const auto built = service_program_version(varkolin::test::built_file(BUILT_SERVICE), 10s);
    ASSERT_TRUE(built.has_value());
    ASSERT_FALSE(built->empty());

    auto settings = LanSettings::beside(client);
    settings.systemctl = "/bin/false";  // no service manager: nothing installed, nothing running
    EXPECT_EQ(settings.bundled, service);
    const auto status = read_lan_setup_status(settings);
    EXPECT_EQ(status["bundledVersion"], *built) << status.dump();
    EXPECT_EQ(status["installed"], false);
    EXPECT_EQ(status["needsUpdate"], false);

    // Beside a client with no service in its folder, there is nothing bundled to report.
    auto elsewhere = LanSettings::beside(prefix / "varkolin");
    elsewhere.systemctl = "/bin/false";
    EXPECT_TRUE(read_lan_setup_status(elsewhere)["bundledVersion"].is_null());
}

}  // namespace
