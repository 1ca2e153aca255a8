// The lobby engine: the one object of a LAN service process that puts the player on a lobby's virtual network.
// It owns the packet device, the current lobby session, the LAN status and the packet counters.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>

#include "filter.hpp"
#include "packet_device.hpp"
#include "packet_path.hpp"
#include "relay_channels.hpp"
#include "seal.hpp"
#include "varkolin/result.hpp"
#include "varkolin/service_host.hpp"
#include "varkolin/user_id.hpp"

namespace varkolin::lan {

// A local user as the control socket's peer names it. The lobby connection belongs to the user who opened it; only
// that user and the system's own administrator (kRootUser, also the service itself) may change it, except that
// another user may replace one that has been left: not connected for a while and its owner's client gone.
using varkolin::kRootUser;
using varkolin::UserId;
// Whether a local user has a control connection open (the control endpoint counts them).
using HasControlConnection = std::function<bool(UserId)>;

inline constexpr const char* kLanVersion = "0.2.0";

enum class LanState : std::uint8_t { Idle, Connecting, Connected, Reconnecting, Error };

struct LanStatus {
    std::string version = kLanVersion;
    LanState state = LanState::Idle;
    std::optional<std::uint64_t> lobby_id;
    std::optional<std::string> address;
    std::optional<Transport> transport;
    std::optional<std::uint32_t> rtt_ms;
    std::optional<std::string> error;
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
    std::uint64_t dropped = 0;
};

struct ConnectRequest {
    std::uint64_t lobby_id = 0;
    std::string address;
    std::string ticket;
    std::string lobby_key;
    RelaySpec relay;
};

// What validation of a connect request yields.
struct ValidConnect {
    std::uint8_t own_octet;
    LobbyKey key;
};
// Relays on this machine only where `loopback` allows them (test builds).
Result<ValidConnect> validate_connect(const ConnectRequest& req, LoopbackRelays loopback);
// "v1." prefix, at most 1024 bytes, ASCII.
bool ticket_well_formed(std::string_view ticket);

class LanEngine;

// Hands packets read by a device to the engine. Built before the engine (the device needs it), attached to the
// engine afterwards; it holds only a weak handle, so packets before attach() or after the engine is gone vanish.
class PacketSink {
public:
    PacketSink();
    void attach(const std::shared_ptr<LanEngine>& engine) const;
    void operator()(std::span<const std::uint8_t> packet) const;
    // A packet of a burst the device reads at once: it may be held until flush(), so the burst goes to the relay in
    // one send. Both from the device's reader thread only.
    void hold(std::span<const std::uint8_t> packet) const;
    void flush() const;

private:
    struct Cell {
        std::atomic<std::weak_ptr<LanEngine>> engine;
    };
    std::shared_ptr<Cell> cell_;
};

// One lobby connection.
struct LanSession {
    LanSession(std::shared_ptr<CommandChannel> commands, std::uint64_t generation, std::uint64_t lobby_id,
               const LobbyKey& key, std::uint8_t own_octet, UserId owner);
    ~LanSession();  // closes the command channel: the relay task reads that as Stop
    LanSession(const LanSession&) = delete;
    LanSession& operator=(const LanSession&) = delete;

    std::shared_ptr<CommandChannel> commands;
    std::uint64_t generation;
    std::uint64_t lobby_id;
    LobbyKey key;
    std::mutex filter_mutex;
    FilterState filter;  // under filter_mutex
    std::uint8_t own_octet;
    UserId owner;  // who opened it
    // The sending thread's own way to the relay while a link allows it (see packet_path.hpp).
    std::shared_ptr<ForwardPath> forward = std::make_shared<ForwardPath>();

    // How long the relay link has not been up at `now`, counted from when the session was made or the link last
    // went down; none while it is up. The session's event task tells it when the link comes up and goes down.
    std::optional<Clock::duration> unconnected_for(Clock::time_point now) const;
    void link_up();
    void link_down(Clock::time_point now);

private:
    static constexpr Clock::time_point kUp = Clock::time_point::max();
    std::atomic<Clock::time_point> down_since_;  // kUp while the link is up
};

class LanEngine : public std::enable_shared_from_this<LanEngine> {
public:
    struct Options {
        RelayRunner relay;  // the service passes the relay layer's task
        RelayTiming relay_timing{};
        std::chrono::milliseconds connect_wait{12000};
        // Relays on this machine: a test build's setting; the service of a production build refuses them, as it
        // refuses every host outside the service's own.
        LoopbackRelays loopback_relays = LoopbackRelays::Refused;
        // Another user's connect may replace a lobby connection whose link has not been up for this long, while its
        // owner has no control connection open: the machine's one connection cannot be kept by a user who left.
        std::chrono::milliseconds replaceable_after{60000};
    };

    // The engine runs its session tasks (each connection's relay task and the task that takes its events) on
    // `tasks`, whoever asks it to connect; `blocking` runs the device start (a pool whose threads may block).
    static std::shared_ptr<LanEngine> create(std::shared_ptr<PacketDevice> device, asio::any_io_executor tasks,
                                             asio::any_io_executor blocking, Options options);
    ~LanEngine();

    // Fails only on invalid input, or when `caller` may not replace the lobby connection of another user; adapter
    // and relay failures show in the status. The new connection belongs to `caller`. `present` tells whether the
    // owner of the current connection still has a control connection open (none given: nobody has).
    asio::awaitable<Result<LanStatus>> connect(ConnectRequest req, UserId caller = kRootUser,
                                               HasControlConnection present = {});
    asio::awaitable<Result<LanStatus>> refresh(std::string ticket, UserId caller = kRootUser);
    // Ends the lobby connection as the service itself (its idle stop, its end); never fails.
    asio::awaitable<LanStatus> disconnect();
    // Ends the lobby connection for `caller`: refused when it belongs to another user.
    asio::awaitable<Result<LanStatus>> disconnect(UserId caller);
    LanStatus status() const;
    // One packet from the local side: filtered, sealed and sent to the relay on this thread where the link allows,
    // else queued for the relay task, without waiting.
    void send_outbound(std::span<const std::uint8_t> packet);
    // The same for a packet of a burst: it may be held until flush_outbound(), which sends what is held at once.
    // From one thread only (the device's reader).
    void send_outbound_held(std::span<const std::uint8_t> packet);
    void flush_outbound();

    std::uint64_t generation() const { return generation_.load(); }
    // Whether a lobby connection exists (the idle rule of the service).
    bool has_session() const { return session() != nullptr; }
    // Who opened the current lobby connection; none without one.
    std::optional<UserId> session_owner() const;

private:
    class Notifier;
    class AsyncLock;
    class Delivery;
    LanEngine(std::shared_ptr<PacketDevice> device, asio::any_io_executor tasks, asio::any_io_executor blocking,
              Options options);

    std::shared_ptr<LanSession> session() const;
    // Whether `caller` may change the current lobby connection (there is none, it is theirs, or they are root).
    Result<void> may_change(UserId caller) const;
    // Whether another user may replace `session`: its link has not been up for `replaceable_after` and its owner
    // has no control connection open.
    bool left_by_owner(const LanSession& session, const HasControlConnection& present) const;
    asio::awaitable<LanStatus> disconnect_locked();
    asio::awaitable<void> run_relay_events(std::shared_ptr<EventChannel> events, std::shared_ptr<LanSession> session,
                                           std::uint64_t generation);
    void handle_delivered(LanSession& session, event::Packet& packet);
    // Opens a delivered packet into `out` and filters it: its size when it is to be written to the device; counts
    // `received` or `dropped`.
    std::optional<std::size_t> accept_delivered(LanSession& session, std::uint8_t sender_octet,
                                                std::span<const std::uint8_t> sealed, std::span<std::uint8_t> out);
    // Queues a sealed packet for the relay task, which counts it `sent` when it sends it; a packet that cannot be
    // queued, or is never sent, counts `dropped`.
    void queue_sealed(LanSession& session, std::span<const std::uint8_t> sealed, std::uint8_t dest_octet);
    // The outbound rules for a packet of `session`: its destination octet, or nothing (counted as dropped).
    std::optional<std::uint8_t> pass_outbound(LanSession& session, std::span<const std::uint8_t> packet);
    // A sealed packet that the forward path did not send (and so did not count) goes to the relay task.
    void settle(LanSession& session, ForwardPath::Outcome outcome, std::span<const std::uint8_t> sealed,
                std::uint8_t dest_octet);
    // Runs `write` on the status record when `generation` is still current, then wakes the connect waiters.
    template <class F>
    void write_status_if_current(std::uint64_t generation, F&& write);

    std::shared_ptr<PacketDevice> device_;
    asio::any_io_executor tasks_;
    asio::any_io_executor blocking_;
    Options options_;
    std::unique_ptr<Notifier> notifier_;
    std::unique_ptr<AsyncLock> op_lock_;          // one connect or disconnect at a time (not across the connect wait)
    std::shared_ptr<BufferPool> sealed_buffers_;  // the sealed packets queued for the relay task
    struct Burst;
    std::unique_ptr<Burst> burst_;  // the packets held by send_outbound_held, made at the first

    mutable std::shared_mutex session_mutex_;
    std::shared_ptr<LanSession> session_;

    mutable std::mutex status_mutex_;
    LanStatus status_;  // counters unused here: they live in the atomics below

    std::atomic<std::uint64_t> generation_{0};
    std::atomic<std::uint64_t> received_{0};
    // Shared with the connections' relay tasks, which count the queued packets they send, and the delivered
    // packets they cannot hand on; the queued packets that go unsent count in `dropped_` wherever they end.
    std::shared_ptr<std::atomic<std::uint64_t>> sent_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<std::atomic<std::uint64_t>> dropped_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

}  // namespace varkolin::lan
