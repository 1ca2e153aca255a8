/*
 * Checks the desktop configuration's fixed outputs. These are the content security policy and the
 * updater address, both built around the service origin; the embedded pages and how the asset
 * table finds them by path; the content type picked from a file's extension; and the start of the
 * application icon's PNG data.
 */
#include "config.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <varkolin/service_host.hpp>

using namespace varkolin::desktop;

// The policy is compared as one whole string, so any added, removed or reordered directive fails.
// The service origin appears only in connect-src and img-src.
TEST(Config, ContentSecurityPolicyAllowsOnlyTheProgramAndTheService) {
    const std::string s = varkolin::service_origin();
    EXPECT_EQ(content_security_policy(),
              "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost " + s +
                  "; img-src 'self' data: blob: " + s +
                  "; style-src 'self' 'unsafe-inline'; font-src 'self' data:; script-src 'self'; object-src 'none'; "
                  "base-uri 'none'; form-action 'none'");
    // The updater endpoint is the service origin with a fixed path added.
    EXPECT_EQ(updater_endpoint(), s + "/download/latest.json");
}

TEST(Config, EmbedsBothPagesAndServesThemByPath) {
    const auto ctx = build_app_context();
    // "/" must give the same bytes as "/index.html". Lookups are by exact absolute path, so a
    // relative name or one with ".." finds nothing, and every stored path starts with a slash.
    for (const char* page : {"/index.html", "/popup.html", "/"}) {
        auto bytes = ctx.assets.find(page);
        ASSERT_TRUE(bytes) << page;
        EXPECT_NE(bytes->find("<html"), std::string_view::npos) << page;
    }
    EXPECT_EQ(ctx.assets.find("/"), ctx.assets.find("/index.html"));
    EXPECT_FALSE(ctx.assets.find("/nope.html"));
    EXPECT_FALSE(ctx.assets.find("index.html"));
    EXPECT_FALSE(ctx.assets.find("/../index.html"));
    for (const auto& f : ctx.assets.files()) EXPECT_EQ(f.path.front(), '/') << f.path;
    EXPECT_EQ(ctx.csp, content_security_policy());
}

TEST(Config, ContentTypesFollowTheExtension) {
    // Only the final extension decides the type. Hashed asset names end in the usual suffixes, and
    // an unknown suffix falls back to the generic binary type.
    EXPECT_EQ(content_type_for("/index.html"), "text/html; charset=utf-8");
    EXPECT_EQ(content_type_for("/assets/main-C6TwrtHL.js"), "text/javascript; charset=utf-8");
    EXPECT_EQ(content_type_for("/assets/main-BgwcHTgn.css"), "text/css; charset=utf-8");
    EXPECT_EQ(content_type_for("/assets/logo-0Hz6JftX.webp"), "image/webp");
    EXPECT_EQ(content_type_for("/assets/vazirmatn-arabic-wght-normal-Cafbb7Zc.woff2"), "font/woff2");
    EXPECT_EQ(content_type_for("/assets/x.unknown"), "application/octet-stream");
}

TEST(Config, ApplicationIconIsA256PixelPng) {
    const auto png = app_icon_png();
    ASSERT_GT(png.size(), 24u);
    // The first eight bytes are the standard PNG signature; the next check reads the IHDR width
    // and height fields.
    EXPECT_EQ(png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(16, 8), std::string_view("\0\0\1\0\0\0\1\0", 8));  // IHDR width and height
}
