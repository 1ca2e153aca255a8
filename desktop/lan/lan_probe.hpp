// The ping probe of the relay's UDP endpoint, measured from the client itself without the LAN service.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

namespace varkolin::desktop {

struct ProbeTimings {
    int pings = 5;
    std::chrono::milliseconds answer_wait{800};
    std::chrono::milliseconds pause{120};
};

// Median round-trip time in milliseconds of PROBE frames to the relay's UDP endpoint; none when the host is not
// one the client may probe, the port is 0, or no ping was answered.
boost::asio::awaitable<std::optional<std::uint32_t>> lan_probe(std::string host, std::uint16_t port,
                                                               ProbeTimings timings = {});

}  // namespace varkolin::desktop
