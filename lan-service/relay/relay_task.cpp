#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <utility>

#include "relay_task_state.hpp"
#include "texts.hpp"
#include "watchdog.hpp"

namespace varkolin::lan {
namespace relay_inner {

using namespace asio::experimental::awaitable_operators;

RelayTask::RelayTask(RelayParams params, std::shared_ptr<CommandChannel> commands, std::shared_ptr<EventChannel> events,
                     std::shared_ptr<RelayConnector> connector, asio::any_io_executor exec)
    : p_(std::move(params)),
      t_(p_.timing),
      ticket_(p_.ticket),
      commands_(std::move(commands)),
      events_(std::move(events)),
      connector_(std::move(connector)),
      exec_(std::move(exec)),
      started_at_(Clock::now()),
      backoff_(t_.backoff_first),
      inbox_(exec_, kSendBatch),
      delivered_buffers_(p_.delivery ? nullptr : BufferPool::create(kSpareBuffers, kPacketBufferCapacity)) {}

RelayTask::~RelayTask() {
    close_forward();
    flush_delivered();
}

asio::awaitable<void> RelayTask::run() { co_await (work() && pump_commands()); }

// Moves commands from the engine's channel into the task's inbox, in order, all that are queued at once while
// the inbox has room, so the link loop finds a batch there; it waits only on an empty channel or a full inbox.
// A receive on the engine's channel is never cancelled: in this Boost a cancelled receive leaves a buffered
// channel refusing try_send, which would drop every packet the engine queues afterwards.
asio::awaitable<void> RelayTask::pump_commands() {
    for (;;) {
        std::optional<RelayCommand> cmd;
        bool closed = false;
        commands_->try_receive([&](error_code ec, RelayCommand c) {
            if (ec)
                closed = true;
            else
                cmd = std::move(c);
        });
        if (!cmd && !closed) {
            auto [ec, c] = co_await commands_->async_receive(use_tuple);
            if (ec)
                closed = true;
            else
                cmd = std::move(c);
        }
        if (closed) cmd = command::Stop{};  // closed: the same as Stop
        if (!inbox_.try_send(error_code{}, std::move(*cmd))) {
            auto [sec] = co_await inbox_.async_send(error_code{}, std::move(*cmd), use_tuple);
            if (sec) co_return;
        }
        if (closed) co_return;
    }
}

asio::awaitable<void> RelayTask::work() {
    co_await cycles();
    // The task's end releases whoever waits to send (the pump, a full channel's senders) and closes both
    // channels, so later sends fail at once instead of waiting for a reader that is gone. Cancel before close:
    // a closed channel no longer releases waiting senders.
    commands_->cancel();
    commands_->close();
    inbox_.cancel();
    inbox_.close();
}

asio::awaitable<void> RelayTask::cycles() {
    for (;;) {
        LegResult r = co_await cycle();
        if (auto* refused = std::get_if<Refusal>(&r)) {
            RelayEvent ev = event::Refused{refused->code};
            co_await emit(ev);
            co_return;
        }
        if (auto* linked = std::get_if<Linked>(&r)) {
            backoff_ = t_.backoff_first;
            const Transport kind = linked->link->kind();
            if (kind == Transport::Ws && p_.relay.udp) stay_on_ws_ = true;
            RelayEvent up = event::Up{kind, linked->welcome.octet};
            co_await emit(up);
            LinkEnd end = co_await run_link(linked->link, linked->welcome.token);
            if (std::holds_alternative<LinkStopped>(end)) co_return;
            if (auto* refused = std::get_if<Refusal>(&end)) {
                RelayEvent ev = event::Refused{refused->code};
                co_await emit(ev);
                co_return;
            }
            RelayEvent down = event::Down{std::move(std::get<Failed>(end).reason)};
            co_await emit(down);
            continue;  // the next cycle begins at once
        }
        RelayEvent down = event::Down{std::move(std::get<Failed>(r).reason)};
        co_await emit(down);
        if (!co_await back_off()) co_return;
    }
}

// ---- events

asio::awaitable<void> RelayTask::emit(RelayEvent& ev) {
    // The event task being gone is no reason to stop.
    (void)co_await events_->async_send(error_code{}, std::move(ev), use_tuple);
}

void RelayTask::offer(RelayEvent ev) { (void)events_->try_send(error_code{}, std::move(ev)); }

void RelayTask::on_delivered(std::uint8_t sender_octet, frame::Bytes sealed) {
    if (p_.delivery) {
        p_.delivery->deliver(sender_octet, sealed);
        return;
    }
    auto copy = delivered_buffers_->take(sealed.size());
    std::copy(sealed.begin(), sealed.end(), copy.bytes().begin());
    // A delivered packet that the event channel has no room for is lost: it counts as dropped.
    if (!events_->try_send(error_code{}, RelayEvent(event::Packet{std::move(copy), sender_octet})) && p_.dropped)
        ++*p_.dropped;
}

void RelayTask::flush_delivered() {
    if (p_.delivery) p_.delivery->flush();
}

std::uint64_t RelayTask::now_ms() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_at_).count());
}

// ---- one cycle

asio::awaitable<LegResult> RelayTask::cycle() {
    LegResult result = Failed{text::kNoRelayAddress};
    if (p_.relay.udp && !stay_on_ws_) {
        result = co_await udp_leg(*p_.relay.udp);
        if (!std::holds_alternative<Failed>(result)) co_return result;
    }
    if (p_.relay.ws) result = co_await ws_leg(*p_.relay.ws);
    co_return result;
}

asio::awaitable<LegResult> RelayTask::udp_leg(const UdpEndpoint& at) {
    auto opened = co_await connector_->open_udp(at);
    if (!opened) co_return Failed{opened.error().full()};
    std::unique_ptr<RelayLink> link = std::move(opened.value());
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto r = co_await handshake(*link, t_.udp_attempt);
        if (auto* done = std::get_if<frame::Welcome>(&r)) co_return Linked{std::move(link), *done};
        if (auto* refused = std::get_if<Refusal>(&r)) co_return *refused;
        if (auto* failed = std::get_if<Failed>(&r)) {
            link->close();
            co_return *failed;
        }
    }
    link->close();
    co_return Failed{text::kUdpNoAnswer};
}

asio::awaitable<LegResult> RelayTask::ws_leg(const std::string& url) {
    auto opened = co_await connector_->open_ws(url, t_.ws_connect);
    if (!opened) co_return Failed{opened.error().full()};
    std::unique_ptr<RelayLink> link = std::move(opened.value());
    auto r = co_await handshake(*link, t_.ws_handshake);
    if (auto* done = std::get_if<frame::Welcome>(&r)) co_return Linked{std::move(link), *done};
    link->close();
    if (auto* refused = std::get_if<Refusal>(&r)) co_return *refused;
    if (auto* failed = std::get_if<Failed>(&r)) co_return *failed;
    co_return Failed{text::kWsNoAnswer};
}

// HELLO, then wait up to `limit` (counted from the send) for WELCOME or a final REFUSED.
asio::awaitable<std::variant<frame::Welcome, Refusal, Failed, NoAnswer>> RelayTask::handshake(RelayLink& link,
                                                                                              Clock::duration limit) {
    const auto hello = frame::build_hello(ticket_);
    if (auto sent = co_await link.send(asio::buffer(hello)); !sent) co_return Failed{sent.error().full()};
    const auto deadline = Clock::now() + limit;
    Watchdog watchdog(exec_, deadline, [&link] { link.abort(); });
    for (;;) {
        // A frame passed over right at the deadline must not start a receive that nothing would end.
        if (watchdog.fired() || Clock::now() >= deadline) co_return NoAnswer{};
        auto got = co_await link.recv();
        if (!got) {
            if (watchdog.fired()) co_return NoAnswer{};
            co_return Failed{got.error().full()};
        }
        auto accepted = frame::accept_handshake(*got);
        if (!accepted) continue;
        if (auto* w = std::get_if<frame::Welcome>(&*accepted)) co_return *w;
        co_return Refusal{std::get<frame::Refusal>(*accepted).code};
    }
}

// ---- back-off

// Waits the back-off while reading commands; false when the task is to end.
asio::awaitable<bool> RelayTask::back_off() {
    if (auto held = std::exchange(held_, std::nullopt)) {
        if (std::holds_alternative<command::Stop>(*held)) co_return false;
        if (auto* t = std::get_if<command::Ticket>(&*held)) ticket_ = std::move(t->ticket);
    }
    asio::steady_timer timer(exec_, backoff_);
    for (;;) {
        auto [order, cec, cmd, tec] = co_await asio::experimental::make_parallel_group(
                                          inbox_.async_receive(asio::deferred), timer.async_wait(asio::deferred))
                                          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
        (void)order;
        if (!cec) {
            if (std::holds_alternative<command::Stop>(cmd)) co_return false;
            if (auto* t = std::get_if<command::Ticket>(&cmd)) ticket_ = std::move(t->ticket);
            // A packet has no link to go to: discarded, and counted dropped by its mark.
        } else if (cec != asio::experimental::error::channel_cancelled) {
            co_return false;  // closed: same as Stop
        }
        if (!tec) break;
    }
    backoff_ = std::min(backoff_ * 2, std::chrono::duration_cast<Clock::duration>(t_.backoff_max));
    co_return true;
}

}  // namespace relay_inner

asio::awaitable<void> run_relay_task(RelayParams params, std::shared_ptr<CommandChannel> commands,
                                     std::shared_ptr<EventChannel> events, std::shared_ptr<RelayConnector> connector) {
    // The task and its helpers share state: one strand keeps them from running at once on a threaded run time.
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    relay_inner::RelayTask task(std::move(params), std::move(commands), std::move(events), std::move(connector),
                                strand);
    auto work = task.run();
    co_await asio::co_spawn(strand, std::move(work), asio::use_awaitable);
}

}  // namespace varkolin::lan
