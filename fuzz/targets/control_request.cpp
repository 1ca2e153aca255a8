// The control socket's request reader: one line as a client writes it, read the way the server reads it, the checks
// a connect request (its address, relays, ticket and lobby key) and a refresh's ticket then go through, and the
// reply it would write for it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "control_protocol.hpp"
#include "texts.hpp"
#include "varkolin/ipv4.hpp"

using namespace varkolin;
using namespace varkolin::lan;

namespace {

// A connect the checks let through names a member address of the lobby's network, a relay and a ticket of the
// accepted shape; anything else is a fault of the checks.
void check_connect(const ConnectRequest& req) {
    for (auto loopback : {LoopbackRelays::Refused, LoopbackRelays::Allowed}) {
        auto valid = validate_connect(req, loopback);
        if (!valid) continue;
        const auto address = parse_ipv4(req.address);
        if (!address || (*address)[3] != valid->own_octet || valid->own_octet == 0 || valid->own_octet == 255)
            __builtin_trap();
        if (!req.relay.udp && !req.relay.ws) __builtin_trap();
        if (!ticket_well_formed(req.ticket)) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    if (!valid_utf8(line)) return 0;  // the server drops such a line unread
    auto request = parse_request(trim_line(line));
    if (request) {
        if (const auto* connect = std::get_if<request::Connect>(&*request)) check_connect(connect->request);
        if (const auto* refresh = std::get_if<request::Refresh>(&*request)) (void)ticket_well_formed(refresh->ticket);
    }
    const LanStatus status{};
    const std::string reply =
        request ? ok_reply(status) : error_reply(text::kBadRequestPrefix + request.error().full(), status);
    if (reply.empty() || reply.back() != '\n' || !valid_utf8(reply)) __builtin_trap();
    return 0;
}
