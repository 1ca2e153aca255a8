// What the engine and the relay task of a lobby connection say to each other: the relay's address, the commands
// the engine sends, the events the task sends back, and the channels that carry them. The task itself (joining
// the relay, keep-alive, reconnects) is the relay layer's; the engine starts it through a RelayRunner.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/system/error_code.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "packet_buffer.hpp"
#include "packet_path.hpp"
#include "ring_queue.hpp"

namespace varkolin::lan {

namespace asio = boost::asio;

enum class Transport : std::uint8_t { Udp, Ws };
// "Udp" or "Ws".
std::string_view transport_name(Transport t);

struct UdpEndpoint {
    std::string host;
    std::uint16_t port = 0;
};

struct RelaySpec {
    std::optional<std::string> ws;
    std::optional<UdpEndpoint> udp;
};

// Engine to relay task.
namespace command {
struct Packet {
    Packet() = default;
    Packet(PacketBuffer bytes, std::uint8_t dest, QueuedMark mark = {}, UnsentMark unsent_mark = {})
        : sealed(std::move(bytes)), dest_octet(dest), queued(std::move(mark)), unsent(std::move(unsent_mark)) {}
    PacketBuffer sealed;
    std::uint8_t dest_octet = 0;
    QueuedMark queued;  // keeps the sending thread's own way shut while the packet waits
    UnsentMark unsent;  // counts it dropped unless it is sent
};
struct Ticket {
    std::string ticket;
};
struct Stop {};
}  // namespace command
using RelayCommand = std::variant<command::Packet, command::Ticket, command::Stop>;

// Relay task to event task. `End` is sent once after the relay task has finished: a closed channel would drop
// events still buffered in it, so the end is an event of its own.
namespace event {
struct Up {
    Transport transport;
    std::uint8_t octet;
};
struct Packet {
    PacketBuffer sealed;
    std::uint8_t sender_octet;
};
struct Rtt {
    std::uint32_t ms;
};
struct Down {
    std::string reason;
};
struct Refused {
    std::uint8_t code;
};
struct End {};
}  // namespace event
using RelayEvent = std::variant<event::Up, event::Packet, event::Rtt, event::Down, event::Refused, event::End>;

// Their queues keep their memory (RingQueue), so a steady packet flow allocates nothing in them.
using CommandChannel = asio::experimental::basic_concurrent_channel<asio::any_io_executor, RingChannelTraits<>,
                                                                    void(boost::system::error_code, RelayCommand)>;
using EventChannel = asio::experimental::basic_concurrent_channel<asio::any_io_executor, RingChannelTraits<>,
                                                                  void(boost::system::error_code, RelayEvent)>;
inline constexpr std::size_t kCommandCapacity = 2048;
inline constexpr std::size_t kEventCapacity = 4096;
// The packet buffers each direction of a connection keeps for reuse, and the room each is made with (a sealed
// packet of the device's size and its frame header fit).
inline constexpr std::size_t kSpareBuffers = 256;
inline constexpr std::size_t kPacketBufferCapacity = 2048;

// The relay task's time limits; tests shorten them.
struct RelayTiming {
    std::chrono::milliseconds udp_attempt{1200};
    std::chrono::milliseconds ws_connect{10000};
    std::chrono::milliseconds ws_handshake{5000};
    std::chrono::milliseconds keepalive{3000};
    std::chrono::milliseconds silence{12000};
    std::chrono::milliseconds backoff_first{1000};
    std::chrono::milliseconds backoff_max{10000};
};

struct RelayParams {
    std::string ticket;
    RelaySpec relay;
    RelayTiming timing{};
    // The engine's `dropped` counter: a delivered packet that the event channel has no room for counts there.
    // A queued packet that goes unsent counts there through its own mark.
    std::shared_ptr<std::atomic<std::uint64_t>> dropped;
    // The engine's `sent` counter: each queued packet the task sends to the relay counts there as it leaves.
    std::shared_ptr<std::atomic<std::uint64_t>> sent;
    // Where delivered packets go on the task's own thread; without it they go to the event task as Packet events.
    std::shared_ptr<DeliveredPackets> delivery;
    // The sending thread's way to the relay, opened while a link that allows it is up; may be absent.
    std::shared_ptr<ForwardPath> forward;
};

// Runs the relay task of one connection until a Stop (or a closed command channel) or a refusal. Up, Down and
// Refused wait for room in the event channel; Packet and Rtt are offered once (a Packet without room counts in
// `dropped`). It does not send End: whoever spawned it does, after it returns. The service passes the relay layer's
// task; tests a relay of their own.
using RelayRunner =
    std::function<asio::awaitable<void>(RelayParams, std::shared_ptr<CommandChannel>, std::shared_ptr<EventChannel>)>;

}  // namespace varkolin::lan
