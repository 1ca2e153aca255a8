// Paths as UTF-8 text: Persian letters (and a letter beyond the Basic Multilingual Plane) keep through the path and
// back, and a folder and a file named with them are written, listed and read back under those names.
#include "varkolin/utf8_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace varkolin;

TEST(Utf8Path, TextBecomesThePathTheStandardNamesAndComesBack) {
    const std::string cases[] = {"lan.log", "نیلوفر", "وارکولین/داده ها/لاگ.txt", "C:\\Users\\نیلوفر",
                                 "\xF0\x9F\x8E\xAE"};
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        const fs::path path = utf8_path(text);
        EXPECT_EQ(path, fs::path(std::u8string(text.begin(), text.end())));  // the standard's own UTF-8 reading
        EXPECT_EQ(path_utf8(path), text);
    }
}

TEST(Utf8Path, APersianFolderAndFileSurviveAWriteAndARead) {
    const fs::path folder = fs::temp_directory_path() / utf8_path("وارکولین-" + std::to_string(std::random_device{}()));
    const std::string name = "نیلوفر.log";
    const std::string text = "سلام\n";
    ASSERT_TRUE(fs::create_directories(folder));
    {
        std::ofstream out(folder / utf8_path(name), std::ios::binary);
        out << text;
        ASSERT_TRUE(out.good());
    }

    std::vector<std::string> listed;
    for (const auto& entry : fs::directory_iterator(folder)) listed.push_back(path_utf8(entry.path().filename()));
    EXPECT_EQ(listed, std::vector<std::string>{name});

    // Read back through a path made again from the whole path's text.
    std::ifstream in(utf8_path(path_utf8(folder / utf8_path(name))), std::ios::binary);
    ASSERT_TRUE(in.good());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    in.close();

    std::error_code ec;
    fs::remove_all(folder, ec);
    EXPECT_FALSE(ec) << ec.message();
}
