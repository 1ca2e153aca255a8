// The diagnostics' packet devices (`peer` answers, `probe` listens) and the packets they read and build.
#pragma once

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/system/error_code.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine.hpp"
#include "varkolin/ipv4.hpp"

namespace varkolin::lan {

inline constexpr std::uint16_t kEchoIdentifier = 0x0D07;
inline constexpr std::string_view kEchoData = "varkolin";
inline constexpr std::string_view kUdpProbeData = "varkolin-probe";

// The Internet checksum (ones' complement sum of 16-bit words); an odd last byte is padded with a zero byte.
std::uint16_t internet_checksum(std::span<const std::uint8_t> bytes);

// An IPv4 packet (20-byte header, TTL 64) around the payload.
std::vector<std::uint8_t> build_ipv4(std::uint8_t protocol, Ipv4Address src, Ipv4Address dst,
                                     std::span<const std::uint8_t> payload);
// An ICMP echo request with the identifier 0x0D07 and the data "varkolin", in its IPv4 packet (36 bytes).
std::vector<std::uint8_t> build_icmp_echo(Ipv4Address src, Ipv4Address dst, std::uint16_t seq);
// The UDP datagram "varkolin-probe" without a checksum, in its IPv4 packet (42 bytes).
std::vector<std::uint8_t> build_udp_probe(Ipv4Address src, Ipv4Address dst, std::uint16_t src_port,
                                          std::uint16_t dst_port);

// A whole IPv4 packet: version 4, a sane header and total length within the bytes, not a fragment.
struct Ipv4Packet {
    std::span<const std::uint8_t> bytes;  // the first total-length bytes
    std::size_t header = 0;
    std::uint8_t protocol = 0;
    Ipv4Address src{}, dst{};
    std::span<const std::uint8_t> body() const { return bytes.subspan(header); }
};
std::optional<Ipv4Packet> read_ipv4(std::span<const std::uint8_t> bytes);

// What a peer answers: an echo reply to an ICMP echo request, a UDP datagram sent back with its ports swapped;
// nothing for anything else.
std::optional<std::vector<std::uint8_t>> echo_answer(std::span<const std::uint8_t> packet);

// The echo reply to the probe's echo request `seq`, from whoever.
bool is_echo_reply(std::span<const std::uint8_t> packet, std::uint16_t seq);
// The probe's UDP datagram come back from `target`: ports swapped, data intact.
bool is_udp_probe_echo(std::span<const std::uint8_t> packet, Ipv4Address target, std::uint16_t port,
                       std::uint16_t src_port);

// `peer`'s device: answers what reaches it through the engine's way out.
class EchoDevice final : public PacketDevice {
public:
    explicit EchoDevice(PacketSink sink) : sink_(std::move(sink)) {}
    Result<void> start(std::uint8_t) override { return {}; }
    void write(std::span<const std::uint8_t> packet) override;

private:
    PacketSink sink_;
};

using ProbeChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, std::vector<std::uint8_t>)>;
// Packets the probe has not read yet; more are dropped (a flood must not grow the probe without bound).
inline constexpr std::size_t kProbeBacklog = 4096;

// `probe`'s device: hands every packet to the probe through the channel; dropped once the probe stopped reading.
class ProbeDevice final : public PacketDevice {
public:
    explicit ProbeDevice(std::shared_ptr<ProbeChannel> channel) : channel_(std::move(channel)) {}
    Result<void> start(std::uint8_t) override { return {}; }
    void write(std::span<const std::uint8_t> packet) override;

private:
    std::shared_ptr<ProbeChannel> channel_;
};

}  // namespace varkolin::lan
