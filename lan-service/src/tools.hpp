// The diagnostics' options (`peer`, `probe`) and the executable's folder.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine.hpp"
#include "relay.hpp"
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
    std::array<std::uint8_t, 4> to{};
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

// An engine on the device `make_device` makes, relaying through the service's relay. The device's sink reaches the
// engine once it exists.
std::shared_ptr<LanEngine> make_engine(const std::function<std::shared_ptr<PacketDevice>(PacketSink)>& make_device,
                                       asio::any_io_executor blocking);

// The running executable's folder; empty when it cannot be learned.
std::filesystem::path exe_dir();

}  // namespace varkolin::lan
