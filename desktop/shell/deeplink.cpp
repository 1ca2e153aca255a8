/*
 * Picks the deep link and the autostart flag out of the start arguments.
 */
#include "deeplink.hpp"

#include <vector>

#include "config.hpp"
#include "url.hpp"

namespace varkolin::desktop {

std::optional<std::string> deep_link_from_args(const std::vector<std::string>& args) {
    // A link beside other arguments, as in "prog URL --autostart", is not taken.
    if (args.size() != 2) return std::nullopt;
    const std::string& text = args[1];
    const auto url = parse_url(text);
    if (!url || url->scheme != kUrlScheme) return std::nullopt;
    return text;
}

bool has_autostart_flag(const std::vector<std::string>& args) {
    for (const auto& a : args)
        if (a == "--autostart") return true;
    return false;
}

}  // namespace varkolin::desktop
