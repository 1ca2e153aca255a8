// The engine as the programs run it: its connections reach the relay over the real transports.
#pragma once

#include <functional>
#include <memory>

#include "engine.hpp"

namespace varkolin::lan {

using DeviceFactory = std::function<std::shared_ptr<PacketDevice>(PacketSink)>;

// An engine on the device `make_device` makes; the device's sink reaches the engine once it exists. `tasks` runs
// the engine's session tasks, `blocking` its device start; `loopback` says whether relays on this machine are taken.
std::shared_ptr<LanEngine> make_engine(const DeviceFactory& make_device, asio::any_io_executor tasks,
                                       asio::any_io_executor blocking, LoopbackRelays loopback);

}  // namespace varkolin::lan
