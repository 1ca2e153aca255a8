#include "varkolin/service_host.hpp"

#include <algorithm>

#ifndef VARKOLIN_SERVICE_HOST
#error "VARKOLIN_SERVICE_HOST must be defined by the build"
#endif

namespace varkolin {

std::string_view service_host() { return VARKOLIN_SERVICE_HOST; }

std::string service_origin() { return "https://" + std::string(service_host()); }

bool service_host_is_loopback(std::string_view service) {
    const std::string_view name = service.substr(0, service.find(':'));
    return name == "localhost" || name == "127.0.0.1";
}

bool relay_host_allowed(std::string_view host, LoopbackRelays loopback, std::string_view service) {
    return host == service ||
           (host.size() == service.size() + 4 && host.starts_with("www.") && host.substr(4) == service) ||
           (loopback == LoopbackRelays::Allowed && (host == "localhost" || host == "127.0.0.1"));
}

namespace {

// The loopback forms end their prefix inside the authority, so the rest of the authority must be a plain port:
// "ws://localhost:1@evil.example/" would otherwise reach evil.example.
bool loopback_ws_allowed(std::string_view url, std::string_view prefix) {
    if (!url.starts_with(prefix)) return false;
    const std::string_view rest = url.substr(prefix.size());
    const std::string_view port = rest.substr(0, rest.find_first_of("/?#"));
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const int number = std::stoi(std::string(port));
    return number >= 1 && number <= 65535;
}

}  // namespace

bool relay_ws_url_allowed(std::string_view url, LoopbackRelays loopback, std::string_view service) {
    // The URL becomes the upgrade request's target: blanks and control bytes would break the request line.
    if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }))
        return false;
    const std::string own = "wss://" + std::string(service) + "/";
    const std::string www = "wss://www." + std::string(service) + "/";
    if (url.starts_with(own) || url.starts_with(www)) return true;
    return loopback == LoopbackRelays::Allowed &&
           (loopback_ws_allowed(url, "ws://127.0.0.1:") || loopback_ws_allowed(url, "ws://localhost:"));
}

}  // namespace varkolin
