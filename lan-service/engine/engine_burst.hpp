// The engine's held burst of sealed packets (engine_packets.cpp), complete here for the engine's destructor too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine.hpp"
#include "packet_path.hpp"
#include "relay_channels.hpp"
#include "seal.hpp"

namespace varkolin::lan {

// Sealed packets of one session held for one send, each behind room for nothing else.
struct LanEngine::Burst {
    std::shared_ptr<LanSession> session;
    std::size_t count = 0;
    std::array<std::uint8_t, kOutboundBurst> dest{};
    std::array<std::size_t, kOutboundBurst> size{};
    std::array<std::array<std::uint8_t, kPacketBufferCapacity + kSealOverhead>, kOutboundBurst> bytes;
};

}  // namespace varkolin::lan
