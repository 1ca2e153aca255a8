// A connect request's checks: the address inside the lobby's network, relays the service may reach, the ticket's
// shape and the lobby key. Apart from the engine's sessions, so that they can be fuzzed with the request reader.
#include <algorithm>
#include <tuple>

#include "engine.hpp"
#include "texts.hpp"
#include "varkolin/base64.hpp"
#include "varkolin/ipv4.hpp"
#include "varkolin/service_host.hpp"
#include "varkolin/utf8.hpp"

namespace varkolin::lan {

bool ticket_well_formed(std::string_view ticket) {
    return ticket.size() >= 3 && ticket.size() <= 1024 && ticket.starts_with("v1.") &&
           std::all_of(ticket.begin(), ticket.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

Result<ValidConnect> validate_connect(const ConnectRequest& req, LoopbackRelays loopback) {
    const auto addr = parse_ipv4(req.address);
    if (!addr) return Error(text::kBadIpv4).context(text::kAddressNotIpv4);
    const auto& a = *addr;
    if (a[0] != 10 || a[1] != 77 || a[2] != 0 || a[3] < 1 || a[3] > 254) return Error(text::kAddressOutside);

    if (!req.relay.udp && !req.relay.ws) return Error(text::kNoRelayEndpoint);
    if (req.relay.udp && (!relay_host_allowed(req.relay.udp->host, loopback) || req.relay.udp->port == 0))
        return Error(text::kRelayHostNotAllowed + req.relay.udp->host);
    if (req.relay.ws && !relay_ws_url_allowed(*req.relay.ws, loopback))
        return Error(text::kRelayWsNotAllowed + *req.relay.ws);

    if (!ticket_well_formed(req.ticket)) return Error(text::kMalformedTicket);

    const auto key = decode_base64(trim_unicode_space(req.lobby_key));
    if (!key) return Error(text::kBadBase64).context(text::kKeyNotBase64);
    if (key->size() != std::tuple_size_v<LobbyKey>) return Error(text::kKeySize + std::to_string(key->size()));

    ValidConnect out{a[3], {}};
    std::copy(key->begin(), key->end(), out.key.begin());
    return out;
}

}  // namespace varkolin::lan
