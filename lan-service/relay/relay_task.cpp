#include "relay_task.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <limits>
#include <span>
#include <utility>

#include "ring_queue.hpp"
#include "texts.hpp"
#include "varkolin/frame.hpp"
#include "varkolin/result.hpp"
#include "watchdog.hpp"

namespace varkolin::lan {

namespace {

using boost::system::error_code;
using Clock = std::chrono::steady_clock;
using namespace asio::experimental::awaitable_operators;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// A keep-alive tick taken later than this after its due time is late: the next one is due a period after it.
constexpr auto kTickSlack = std::chrono::milliseconds(5);
// How long the goodbye to the relay may take before the link is dropped without it.
constexpr auto kByeLimit = std::chrono::milliseconds(1000);

// ---------------------------------------------------------------- the task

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
          inbox_(exec_, kSendBatch) {}

    asio::awaitable<void> run() { co_await (work() && pump_commands()); }

private:
    // Moves commands from the engine's channel into the task's inbox, in order, all that are queued at once while
    // the inbox has room, so the link loop finds a batch there; it waits only on an empty channel or a full inbox.
    // A receive on the engine's channel is never cancelled: in this Boost a cancelled receive leaves a buffered
    // channel refusing try_send, which would drop every packet the engine queues afterwards.
    asio::awaitable<void> pump_commands() {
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

    asio::awaitable<void> work() {
        co_await cycles();
        // The task's end releases whoever waits to send (the pump, a full channel's senders) and closes both
        // channels, so later sends fail at once instead of waiting for a reader that is gone. Cancel before close:
        // a closed channel no longer releases waiting senders.
        commands_->cancel();
        commands_->close();
        inbox_.cancel();
        inbox_.close();
    }

    asio::awaitable<void> cycles() {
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

    asio::awaitable<void> emit(RelayEvent& ev) {
        // The event task being gone is no reason to stop.
        (void)co_await events_->async_send(error_code{}, std::move(ev), use_tuple);
    }
    void offer(RelayEvent ev) { (void)events_->try_send(error_code{}, std::move(ev)); }
    // A delivered packet that the event channel has no room for is lost: it counts as dropped.
    void offer_packet(RelayEvent ev) {
        if (!events_->try_send(error_code{}, std::move(ev)) && p_.dropped) ++*p_.dropped;
    }

    std::uint64_t now_ms() const {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_at_).count());
    }

    // ---- one cycle

    asio::awaitable<LegResult> cycle() {
        LegResult result = Failed{text::kNoRelayAddress};
        if (p_.relay.udp && !stay_on_ws_) {
            result = co_await udp_leg(*p_.relay.udp);
            if (!std::holds_alternative<Failed>(result)) co_return result;
        }
        if (p_.relay.ws) result = co_await ws_leg(*p_.relay.ws);
        co_return result;
    }

    asio::awaitable<LegResult> udp_leg(const UdpEndpoint& at) {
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

    asio::awaitable<LegResult> ws_leg(const std::string& url) {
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
    asio::awaitable<std::variant<frame::Welcome, Refusal, Failed, NoAnswer>> handshake(RelayLink& link,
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
    asio::awaitable<bool> back_off() {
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
                // A packet has no link to go to: discarded.
            } else if (cec != asio::experimental::error::channel_cancelled) {
                co_return false;  // closed: same as Stop
            }
            if (!tec) break;
        }
        backoff_ = std::min(backoff_ * 2, std::chrono::duration_cast<Clock::duration>(t_.backoff_max));
        co_return true;
    }

    // ---- the link

    struct LinkState {
        std::unique_ptr<RelayLink> link;
        frame::SessionToken token;
        Clock::time_point last_pong;
        std::optional<std::uint32_t> last_rtt;
        SignalChannel signals;
        std::optional<LinkEnd> end;
        asio::steady_timer watch;  // wakes watch_sends
        bool sending = false;      // a send of the link loop is under way
        bool send_stuck = false;   // watch_sends dropped the link under a send that did not end
    };

    asio::awaitable<LinkEnd> run_link(std::unique_ptr<RelayLink>& link, const frame::SessionToken& token) {
        LinkState s{std::move(link),          token, Clock::now(), std::nullopt, SignalChannel(exec_, 8), std::nullopt,
                    asio::steady_timer(exec_)};
        co_await (link_loop(s) && read_frames(s) && watch_sends(s));
        s.link.reset();
        co_return std::move(*s.end);
    }

    // Sends one frame of the link loop. A send still under way when the relay has been silent too long (a relay
    // that reads nothing, a WebSocket stuck in its closing handshake) is ended by watch_sends, and the link
    // with it, for the same reason as the keep-alive's.
    asio::awaitable<Result<void>> send_frames(LinkState& s, std::span<const OutFrame> frames) {
        s.sending = true;
        auto sent = co_await s.link->send_many(frames);
        s.sending = false;
        if (!sent && s.send_stuck) co_return Error(text::kRelaySilent);
        co_return sent;
    }
    asio::awaitable<Result<void>> send_frame(LinkState& s, asio::const_buffer head, asio::const_buffer tail = {}) {
        const OutFrame frame{head, tail};
        co_return co_await send_frames(s, std::span(&frame, 1));
    }

    // The keep-alive's silence limit for sends that do not end: the link loop cannot check it while it waits
    // on one. Wakes at the silence deadline, and at least a keep-alive period apart.
    asio::awaitable<void> watch_sends(LinkState& s) {
        for (;;) {
            s.watch.expires_at(std::max(s.last_pong + t_.silence, Clock::now() + t_.keepalive));
            (void)co_await s.watch.async_wait(use_tuple);  // cancelled when the link ends
            if (s.end) co_return;
            const auto now = Clock::now();
            if (s.sending && now > s.last_pong && now - s.last_pong > t_.silence) {
                s.send_stuck = true;
                s.link->close();
                co_return;
            }
        }
    }

    // Reads frames until the link fails or is closed; answers what needs no send, passes the rest on.
    asio::awaitable<void> read_frames(LinkState& s) {
        for (;;) {
            auto got = co_await s.link->recv();
            if (!got) {
                LinkSignal broken = signal::Broken{got.error().full()};
                (void)co_await s.signals.async_send(error_code{}, std::move(broken), use_tuple);
                co_return;
            }
            auto accepted = frame::accept_link(*got);
            if (!accepted) continue;
            if (auto* w = std::get_if<frame::Welcome>(&*accepted)) {
                s.token = w->token;
            } else if (auto* d = std::get_if<frame::Deliver>(&*accepted)) {
                auto sealed = delivered_buffers_->take(d->sealed.size());
                std::copy(d->sealed.begin(), d->sealed.end(), sealed.bytes().begin());
                offer_packet(event::Packet{std::move(sealed), d->sender_octet});
            } else if (auto* pong = std::get_if<frame::Pong>(&*accepted)) {
                s.last_pong = Clock::now();
                const std::uint64_t now = now_ms();
                const std::uint64_t sample = std::min<std::uint64_t>(now > pong->echoed_ms ? now - pong->echoed_ms : 0,
                                                                     std::numeric_limits<std::uint32_t>::max());
                s.last_rtt = static_cast<std::uint32_t>(sample);
                offer(event::Rtt{*s.last_rtt});
            } else if (std::holds_alternative<frame::AskAgain>(*accepted)) {
                auto [ec] = co_await s.signals.async_send(error_code{}, signal::SendHello{}, use_tuple);
                if (ec) co_return;
            } else {
                const auto code = std::get<frame::Refusal>(*accepted).code;
                (void)co_await s.signals.async_send(error_code{}, signal::Refused{code}, use_tuple);
                co_return;
            }
        }
    }

    asio::awaitable<void> link_loop(LinkState& s) {
        asio::steady_timer timer(exec_);
        Clock::time_point next_tick = Clock::now();
        // The packets of one send: their FORWARD headers, the packets (their buffers go back to the pool once
        // sent) and the frames that join the two.
        std::array<std::array<std::uint8_t, frame::kForwardHeader>, kSendBatch> headers{};
        std::array<command::Packet, kSendBatch> packets;
        std::array<OutFrame, kSendBatch> frames;

        auto finish = [&](LinkEnd end) {
            s.end = std::move(end);
            s.link->close();
            // cancel() ends a send of the reader that waits on the channel; close() alone leaves it waiting.
            s.signals.cancel();
            s.signals.close();
            s.watch.cancel();
        };
        auto send_hello = [&]() -> asio::awaitable<bool> {
            const auto hello = frame::build_hello(ticket_);
            auto sent = co_await send_frame(s, asio::buffer(hello));
            if (!sent) finish(Failed{sent.error().full()});
            co_return sent.ok();
        };
        // Sends `first` with the packets queued right behind it in the inbox, up to a batch, in one send; a command
        // other than a packet ends the batch and is held for the next pass.
        auto on_packets = [&](command::Packet& first) -> asio::awaitable<bool> {
            std::size_t n = 0;
            auto add = [&](command::Packet& packet) {
                frame::write_forward_header(headers[n], s.token, packet.dest_octet);
                packets[n] = std::move(packet);
                frames[n] = {asio::buffer(headers[n]), asio::buffer(packets[n].sealed.bytes())};
                ++n;
            };
            add(first);
            while (n < kSendBatch && !held_) {
                std::optional<RelayCommand> next;
                inbox_.try_receive([&](error_code ec, RelayCommand c) {
                    if (!ec) next = std::move(c);
                });
                if (!next) break;
                if (auto* packet = std::get_if<command::Packet>(&*next))
                    add(*packet);
                else
                    held_ = std::move(next);
            }
            auto sent = co_await send_frames(s, std::span<const OutFrame>(frames.data(), n));
            for (std::size_t i = 0; i < n; ++i) packets[i] = {};
            if (!sent) finish(Failed{sent.error().full()});
            co_return sent.ok();
        };
        // Handles one command; false once the link has ended.
        auto on_command = [&](RelayCommand& cmd) -> asio::awaitable<bool> {
            if (auto* packet = std::get_if<command::Packet>(&cmd)) co_return co_await on_packets(*packet);
            if (auto* t = std::get_if<command::Ticket>(&cmd)) {
                ticket_ = std::move(t->ticket);
                co_return co_await send_hello();
            }
            co_await stop(s);
            finish(LinkStopped{});
            co_return false;
        };
        auto on_tick = [&]() -> asio::awaitable<bool> {
            const auto now = Clock::now();
            next_tick = now > next_tick + kTickSlack ? now + t_.keepalive : next_tick + t_.keepalive;
            if (now > s.last_pong && now - s.last_pong > t_.silence) {
                finish(Failed{text::kRelaySilent});
                co_return false;
            }
            const auto ping = frame::build_ping(s.token, now_ms(), s.last_rtt);
            auto sent = co_await send_frame(s, asio::buffer(ping));
            if (!sent) finish(Failed{sent.error().full()});
            co_return sent.ok();
        };
        auto on_signal = [&](LinkSignal& sig) -> asio::awaitable<bool> {
            if (std::holds_alternative<signal::SendHello>(sig)) co_return co_await send_hello();
            if (auto* refused = std::get_if<signal::Refused>(&sig)) {
                finish(Refusal{refused->code});
                co_return false;
            }
            finish(Failed{std::get<signal::Broken>(sig).reason});
            co_return false;
        };

        for (;;) {
            // Every pass looks at all three sources without waiting, so a busy one cannot starve the others;
            // only when none is ready does the loop wait for the first of them.
            bool any = false;
            std::optional<RelayCommand> cmd = std::exchange(held_, std::nullopt);
            if (!cmd)
                inbox_.try_receive([&](error_code ec, RelayCommand c) {
                    if (!ec) cmd = std::move(c);
                });
            if (cmd) {
                any = true;
                if (!co_await on_command(*cmd)) co_return;
            }
            if (Clock::now() >= next_tick) {
                any = true;
                if (!co_await on_tick()) co_return;
            }
            std::optional<LinkSignal> sig;
            s.signals.try_receive([&](error_code ec, LinkSignal v) {
                if (!ec) sig = std::move(v);
            });
            if (sig) {
                any = true;
                if (!co_await on_signal(*sig)) co_return;
            }
            if (any) continue;

            timer.expires_at(next_tick);
            auto [order, cec, got_cmd, tec, sec, got_sig] =
                co_await asio::experimental::make_parallel_group(inbox_.async_receive(asio::deferred),
                                                                 timer.async_wait(asio::deferred),
                                                                 s.signals.async_receive(asio::deferred))
                    .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
            (void)order;
            (void)tec;  // the tick is taken on the next pass, by the clock
            if (!cec) {
                if (!co_await on_command(got_cmd)) co_return;
            } else if (cec != asio::experimental::error::channel_cancelled) {
                co_await stop(s);
                finish(LinkStopped{});
                co_return;
            }
            if (!sec) {
                if (!co_await on_signal(got_sig)) co_return;
            }
        }
    }

    // BYE; its outcome does not matter, and a send that does not end is not waited for.
    asio::awaitable<void> stop(LinkState& s) {
        const auto bye = frame::build_bye(s.token);
        RelayLink& link = *s.link;
        Watchdog limit(exec_, Clock::now() + kByeLimit, [&link] { link.close(); });
        (void)co_await s.link->send(asio::buffer(bye));
    }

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
    // The delivered packets handed to the event task: the link's receive buffer is reused at the next receive.
    std::shared_ptr<BufferPool> delivered_buffers_ = BufferPool::create(kSpareBuffers, kPacketBufferCapacity);
};

}  // namespace

asio::awaitable<void> run_relay_task(RelayParams params, std::shared_ptr<CommandChannel> commands,
                                     std::shared_ptr<EventChannel> events, std::shared_ptr<RelayConnector> connector) {
    // The task and its helpers share state: one strand keeps them from running at once on a threaded run time.
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    RelayTask task(std::move(params), std::move(commands), std::move(events), std::move(connector), strand);
    auto work = task.run();
    co_await asio::co_spawn(strand, std::move(work), asio::use_awaitable);
}

}  // namespace varkolin::lan
