// The diagnostics `peer` and `probe`: a lobby's network tested without the TUN device, and their options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "relay_channels.hpp"
#include "varkolin/ipv4.hpp"
#include "varkolin/result.hpp"

namespace varkolin::lan {

struct ConnectOptions {
    std::uint64_t lobby = 0;
    std::string address;
    std::string ticket;
    std::string key;
    std::optional<UdpEndpoint> udp;
    std::optional<std::string> ws;
};

struct ProbeOptions {
    Ipv4Address to{};
    std::uint16_t count = 10;
    std::uint16_t port = 27015;
    std::uint16_t src_port = 51515;
};

// Reads the options after `peer` or `probe`: each option at its first occurrence, its value the text after it.
Result<ConnectOptions> parse_connect_options(const std::vector<std::string>& args);
// The further options of `probe`, read after parse_connect_options succeeded.
Result<ProbeOptions> parse_probe_options(const std::vector<std::string>& args, const ConnectOptions& connect);

Result<void> run_peer(const ConnectOptions& options);
Result<void> run_probe(const ConnectOptions& options, const ProbeOptions& probe);

}  // namespace varkolin::lan
