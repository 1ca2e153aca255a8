// The relay allow-lists: the input as a relay's UDP host and as its WebSocket URL, with loopback relays refused
// and allowed, against the built-in service host and against one given in the input itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "varkolin/service_host.hpp"

using namespace varkolin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Up to the first line feed: a service host; the rest: the endpoint (the whole input when there is none).
    const auto lf = text.find('\n');
    const std::string_view service = lf == std::string_view::npos ? service_host() : text.substr(0, lf);
    const std::string_view endpoint = lf == std::string_view::npos ? text : text.substr(lf + 1);
    for (auto loopback : {LoopbackRelays::Refused, LoopbackRelays::Allowed}) {
        (void)relay_host_allowed(endpoint, loopback, service);
        (void)relay_ws_url_allowed(endpoint, loopback, service);
    }
    (void)service_host_is_loopback(service);
    return 0;
}
