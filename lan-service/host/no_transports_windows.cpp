// Stands in for the relay layer's engine factory in a Windows build whose relay layer has no transports yet: the
// engine then serves its control pipe and validates requests as ever, and a lobby connection ends at once with a
// status that says why. Built only while relay/ lacks them (lan-service/windows.cmake).
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "relay_engine.hpp"

namespace varkolin::lan {

namespace {
constexpr const char* kNoTransports = "this build has no relay transports";
}

std::shared_ptr<LanEngine> make_engine(const DeviceFactory& make_device, asio::any_io_executor tasks,
                                       asio::any_io_executor blocking, LoopbackRelays loopback) {
    PacketSink sink;
    auto device = make_device(sink);
    LanEngine::Options options;
    options.relay = [](RelayParams, std::shared_ptr<CommandChannel>,
                       std::shared_ptr<EventChannel> events) -> asio::awaitable<void> {
        RelayEvent down = event::Down{kNoTransports};
        auto send =
            events->async_send(boost::system::error_code{}, std::move(down), asio::as_tuple(asio::use_awaitable));
        co_await std::move(send);
    };
    options.loopback_relays = loopback;
    auto engine = LanEngine::create(std::move(device), std::move(tasks), std::move(blocking), std::move(options));
    sink.attach(engine);
    return engine;
}

}  // namespace varkolin::lan
