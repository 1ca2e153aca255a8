/*
 * Builds the running engine in three steps: the device around a sink, the engine on that device
 * with the socket relay, then the sink attached to the engine.
 */
#include "relay_engine.hpp"

#include "transports.hpp"

namespace varkolin::lan {

std::shared_ptr<LanEngine> make_engine(const DeviceFactory& make_device, asio::any_io_executor tasks,
                                       asio::any_io_executor blocking, LoopbackRelays loopback) {
    PacketSink sink;
    auto device = make_device(sink);
    LanEngine::Options options;
    options.relay = socket_relay();
    options.loopback_relays = loopback;
    auto engine = LanEngine::create(std::move(device), std::move(tasks), std::move(blocking), std::move(options));
    // The engine is created from the device, so the sink can reach the engine only after creation.
    sink.attach(engine);
    return engine;
}

}  // namespace varkolin::lan
