// The relay task's inner parts, shared by its two halves: relay_task.cpp (the cycles that bring a link up, the
// handshake, the back-off) and relay_link_loop.cpp (one established link: frames both ways, keep-alive).
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "relay_task.hpp"
#include "ring_queue.hpp"
#include "varkolin/frame.hpp"
#include "varkolin/result.hpp"
#include "varkolin/use_tuple.hpp"

namespace varkolin::lan::relay_inner {

using boost::system::error_code;
using Clock = std::chrono::steady_clock;
using varkolin::use_tuple;

struct Linked {
    std::unique_ptr<RelayLink> link;
    frame::Welcome welcome;
};
struct Refusal {
    std::uint8_t code;
};
struct Failed {
    std::string reason;
};
using LegResult = std::variant<Linked, Refusal, Failed>;

// The handshake's deadline passed without an accepted answer.
struct NoAnswer {};

// What the frame reader tells the link loop.
namespace signal {
struct SendHello {};
struct Refused {
    std::uint8_t code;
};
struct Broken {
    std::string reason;
};
}  // namespace signal
using LinkSignal = std::variant<signal::SendHello, signal::Refused, signal::Broken>;
using SignalChannel = asio::experimental::channel<void(error_code, LinkSignal)>;
// Packets pass through the inbox one by one: its queue keeps its slots, as the engine's channels do.
using CommandInbox =
    asio::experimental::basic_channel<asio::any_io_executor, RingChannelTraits<>, void(error_code, RelayCommand)>;

// How a link ended.
struct LinkStopped {};
using LinkEnd = std::variant<LinkStopped, Refusal, Failed>;

class RelayTask {
public:
    RelayTask(RelayParams params, std::shared_ptr<CommandChannel> commands, std::shared_ptr<EventChannel> events,
              std::shared_ptr<RelayConnector> connector, asio::any_io_executor exec);
    ~RelayTask();

    asio::awaitable<void> run();

private:
    struct LinkState;

    asio::awaitable<void> pump_commands();
    asio::awaitable<void> work();
    asio::awaitable<void> cycles();

    // ---- events
    asio::awaitable<void> emit(RelayEvent& ev);
    void offer(RelayEvent ev);
    // A delivered packet: to the connection's delivery when it has one, else to the event task.
    void on_delivered(std::uint8_t sender_octet, frame::Bytes sealed);
    // Lets the delivery write what it holds (before a wait for more datagrams).
    void flush_delivered();
    std::uint64_t now_ms() const;

    // ---- one cycle
    asio::awaitable<LegResult> cycle();
    asio::awaitable<LegResult> udp_leg(const UdpEndpoint& at);
    asio::awaitable<LegResult> ws_leg(const std::string& url);
    asio::awaitable<std::variant<frame::Welcome, Refusal, Failed, NoAnswer>> handshake(RelayLink& link,
                                                                                       Clock::duration limit);
    asio::awaitable<bool> back_off();

    // ---- the link (relay_link_loop.cpp)
    asio::awaitable<LinkEnd> run_link(std::unique_ptr<RelayLink>& link, const frame::SessionToken& token);
    asio::awaitable<Result<void>> send_frames(LinkState& s, std::span<const OutFrame> frames, std::size_t& sent);
    asio::awaitable<Result<void>> send_frame(LinkState& s, asio::const_buffer head, asio::const_buffer tail = {});
    asio::awaitable<void> watch_sends(LinkState& s);
    asio::awaitable<void> read_frames(LinkState& s);
    asio::awaitable<void> link_loop(LinkState& s);
    asio::awaitable<void> stop(LinkState& s);
    void close_forward();

    RelayParams p_;
    const RelayTiming& t_;
    std::string ticket_;
    std::shared_ptr<CommandChannel> commands_;
    std::shared_ptr<EventChannel> events_;
    std::shared_ptr<RelayConnector> connector_;
    asio::any_io_executor exec_;
    const Clock::time_point started_at_;
    Clock::duration backoff_;
    bool stay_on_ws_ = false;
    CommandInbox inbox_;
    // A command taken from the inbox behind a batch of packets: the next to handle, by the link loop or the back-off.
    std::optional<RelayCommand> held_;
    // The delivered packets handed to the event task (without a delivery): the link's receive buffer is reused at
    // the next receive.
    std::shared_ptr<BufferPool> delivered_buffers_;
};

}  // namespace varkolin::lan::relay_inner
