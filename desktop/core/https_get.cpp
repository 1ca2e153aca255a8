/*
 * Splits a service host into name and port, and builds the user agent of requests from the
 * version.
 */
#include "https_get.hpp"

#include <algorithm>

#include "config.hpp"

namespace varkolin::desktop {

std::pair<std::string, std::string> split_service_host(const std::string& host) {
    const auto colon = host.rfind(':');
    // Only digits after the last colon make a port: "a.org:8443" splits, while "a.org:" keeps port
    // "443".
    if (colon != std::string::npos && colon + 1 < host.size() &&
        std::all_of(host.begin() + static_cast<std::ptrdiff_t>(colon) + 1, host.end(),
                    [](char c) { return c >= '0' && c <= '9'; }))
        return {host.substr(0, colon), host.substr(colon + 1)};
    return {host, "443"};
}

std::string app_user_agent() { return "Varkolin-App/" + std::string(app_version); }

}  // namespace varkolin::desktop
