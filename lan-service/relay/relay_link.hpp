// What the relay task needs of a transport: a link to the relay that carries whole frames, and a connector that
// opens one. The UDP and WebSocket transports (transports.hpp) are the service's; tests use links in memory.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "relay_channels.hpp"
#include "varkolin/frame.hpp"
#include "varkolin/result.hpp"

namespace varkolin::lan {

// One frame to send: head followed by tail.
struct OutFrame {
    asio::const_buffer head;
    asio::const_buffer tail;
};

// Frames the link loop hands to one send_many at the most.
inline constexpr std::size_t kSendBatch = 32;

// One link to the relay: frames out, frames in. Used from one strand at a time.
class RelayLink {
public:
    virtual ~RelayLink() = default;
    virtual Transport kind() const = 0;
    // The next frame; a view valid until the next receive. An error's text is the reason the link went down.
    virtual asio::awaitable<Result<frame::Bytes>> recv() = 0;
    // Sends head followed by tail as one frame.
    virtual asio::awaitable<Result<void>> send(asio::const_buffer head, asio::const_buffer tail = {}) = 0;
    // Sends the frames in order, each as one frame; the first failure ends it. `sent` says how many went. A link
    // that can hand several to the system at once (UDP's sendmmsg) does; by default they go one by one.
    virtual asio::awaitable<Result<void>> send_many(std::span<const OutFrame> frames, std::size_t& sent) {
        for (sent = 0; sent < frames.size(); ++sent)
            if (auto one = co_await send(frames[sent].head, frames[sent].tail); !one) co_return one;
        co_return Result<void>{};
    }
    // Whether frames already taken from the system wait to be handed out: the next recv() returns at once.
    virtual bool has_buffered() const { return false; }
    // A way to send datagrams to the relay from any thread without waiting, where the link has one (UDP).
    virtual std::unique_ptr<DatagramOut> direct_out() { return nullptr; }
    // Ends a pending receive. A UDP link stays usable; a WebSocket does not.
    virtual void abort() = 0;
    // Drops the link at once: no closing handshake.
    virtual void close() = 0;
};

// Opens links for the relay task. An error's text is the reason the attempt failed, as the engine shows it.
class RelayConnector {
public:
    virtual ~RelayConnector() = default;
    virtual asio::awaitable<Result<std::unique_ptr<RelayLink>>> open_udp(const UdpEndpoint& at) = 0;
    // Connected and upgraded within `limit`.
    virtual asio::awaitable<Result<std::unique_ptr<RelayLink>>> open_ws(const std::string& url,
                                                                        std::chrono::milliseconds limit) = 0;
};

}  // namespace varkolin::lan
