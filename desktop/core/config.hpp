// The client's compiled-in configuration: identity, the main and popup windows, the pages' content security
// policy, the URL scheme, the updater's endpoint and key, and the embedded interface. Nothing is read from disk.
#pragma once

#include <string>
#include <string_view>

#include "assets.hpp"
#include "capability.hpp"

namespace varkolin::desktop {

inline constexpr std::string_view kProductName = "Varkolin";
// The client's version (version.cpp; a build setting only for the test build of a later version).
extern const std::string_view app_version;
inline constexpr std::string_view kAppIdentifier = "ir.varkolin.app";
inline constexpr std::string_view kAppDescription = "Varkolin desktop client";

// The deep-link scheme the client registers and handles.
inline constexpr std::string_view kUrlScheme = "varkolin";
// The scheme and host the interface is served from; its origin is the only one the command bridge answers.
inline constexpr std::string_view kUiScheme = "varkolin-app";
inline constexpr std::string_view kUiHost = "localhost";
std::string ui_origin();  // "varkolin-app://localhost"

struct Rgba {
    unsigned char r, g, b, a;
};

struct WindowConfig {
    std::string_view label;
    std::string_view page;  // site path of the embedded page
    std::string_view title;
    int width, height;
    int min_width, min_height;  // 0: none
    bool center;
    bool visible;
    bool decorations;
    bool resizable;
    bool always_on_top;
    bool focusable;
    bool skip_taskbar;
    Rgba background;
};

inline constexpr WindowConfig kMainWindow{"main", "/index.html", "Varkolin", 1320,  820,
                                          1100,   660,           true,       false, false,
                                          true,   false,         true,       false, {0x12, 0x13, 0x17, 0xff}};

inline constexpr WindowConfig kPopupWindow{
    "popup", "/popup.html",           "Varkolin", 360, 92, 0, 0, false, true, false, false, true, false,
    true,    {0x1c, 0x1e, 0x24, 0xff}};

// The policy sent with every page and file the shell serves.
std::string content_security_policy();

// The updater's manifest URL: the service origin followed by "/download/latest.json".
std::string updater_endpoint();
// The minisign public key (base64 of the key file) the updater checks packages against; a build setting.
std::string_view updater_public_key();

// Everything the shell is built from, made once at start-up.
struct AppContext {
    EmbeddedAssets assets;
    Capabilities capabilities;
    std::string csp;
};

AppContext build_app_context();

}  // namespace varkolin::desktop
