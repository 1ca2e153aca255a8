/*
 * Checks on Windows that register_url_scheme writes the varkolin protocol key under a scratch
 * registry root: its description, an empty `URL Protocol` value, an icon taken from the
 * executable, and an open command that quotes both the path and `%1`. Registering twice from
 * different paths shows that each call overwrites the earlier values.
 */
#include "deeplink.hpp"

#include <gtest/gtest.h>

#include <string>

#include <varkolin/utf8_path.hpp>

#include "registry_scratch_windows.hpp"

using namespace varkolin::desktop;
using varkolin::desktop::test::ScratchKey;
using varkolin::desktop::test::text_value;

namespace {

TEST(UrlSchemeRegistry, EachStartWritesTheProtocolKeyWithTheCurrentPath) {
    const ScratchKey scratch("url-scheme");
    const std::wstring key = L"Software\\Classes\\varkolin";
    // A second start from another folder (with a Persian name) rewrites the paths.
    for (const std::string exe :
         {"C:\\Program Files\\Varkolin\\varkolin.exe", "D:\\بازی‌ها\\Varkolin\\varkolin.exe"}) {
        SCOPED_TRACE(exe);
        // Only the executable path and the scratch root are filled; the other fields stay
        // value-initialized.
        SchemeRegistration reg{{}, {}, varkolin::utf8_path(exe), {}, scratch.root()};
        auto registered = register_url_scheme(reg);
        ASSERT_TRUE(registered) << registered.error().full();
        // Passing nullptr as the value name reads the key's default value.
        EXPECT_EQ(scratch.get(key.c_str(), nullptr), text_value("URL:ir.varkolin.app protocol"));
        // `URL Protocol` must be present, holding empty text.
        EXPECT_EQ(scratch.get(key.c_str(), L"URL Protocol"), text_value(""));
        EXPECT_EQ(scratch.get((key + L"\\DefaultIcon").c_str(), nullptr), text_value(exe + ",0"));
        EXPECT_EQ(scratch.get((key + L"\\shell\\open\\command").c_str(), nullptr),
                  text_value("\"" + exe + "\" \"%1\""));
    }
}

}  // namespace
