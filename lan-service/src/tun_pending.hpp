// TEMPORARY stand-in for tun.hpp (the TUN device is being written on its own branch): drop at merge.
#pragma once

#include <memory>

#include "engine.hpp"

namespace varkolin::lan {

std::shared_ptr<PacketDevice> make_tun_device(PacketSink sink);

}  // namespace varkolin::lan
