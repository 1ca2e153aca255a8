#include "deeplink.hpp"

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include <glib.h>

#include "config.hpp"

namespace varkolin::desktop {

std::optional<std::string> deep_link_from_args(const std::vector<std::string>& args) {
    if (args.size() != 2) return std::nullopt;
    const std::string& text = args[1];
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr) return std::nullopt;
    const bool ours = g_ascii_strcasecmp(g_uri_get_scheme(uri), std::string(kUrlScheme).c_str()) == 0;
    g_uri_unref(uri);
    if (!ours) return std::nullopt;
    return text;
}

bool has_autostart_flag(const std::vector<std::string>& args) {
    for (const auto& a : args)
        if (a == "--autostart") return true;
    return false;
}

}  // namespace varkolin::desktop
