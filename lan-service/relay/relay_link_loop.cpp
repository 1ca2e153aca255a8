// The relay task's established link: frames both ways, the keep-alive, and the end of the link.
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/parallel_group.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "relay_task_state.hpp"
#include "texts.hpp"
#include "watchdog.hpp"

namespace varkolin::lan::relay_inner {

using namespace asio::experimental::awaitable_operators;

namespace {

// A keep-alive tick taken later than this after its due time is late: the next one is due a period after it.
constexpr auto kTickSlack = std::chrono::milliseconds(5);
// How long the goodbye to the relay may take before the link is dropped without it.
constexpr auto kByeLimit = std::chrono::milliseconds(1000);

}  // namespace

void RelayTask::close_forward() {
    if (p_.forward) p_.forward->close();
}

struct RelayTask::LinkState {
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

asio::awaitable<LinkEnd> RelayTask::run_link(std::unique_ptr<RelayLink>& link, const frame::SessionToken& token) {
    LinkState s{std::move(link),          token, Clock::now(), std::nullopt, SignalChannel(exec_, 8), std::nullopt,
                asio::steady_timer(exec_)};
    if (p_.forward)
        if (auto out = s.link->direct_out()) p_.forward->open(std::move(out), s.token);
    co_await (link_loop(s) && read_frames(s) && watch_sends(s));
    close_forward();
    flush_delivered();
    s.link.reset();
    co_return std::move(*s.end);
}

// Sends one frame of the link loop. A send still under way when the relay has been silent too long (a relay
// that reads nothing, a WebSocket stuck in its closing handshake) is ended by watch_sends, and the link
// with it, for the same reason as the keep-alive's.
asio::awaitable<Result<void>> RelayTask::send_frames(LinkState& s, std::span<const OutFrame> frames,
                                                     std::size_t& sent) {
    s.sending = true;
    auto result = co_await s.link->send_many(frames, sent);
    s.sending = false;
    if (!result && s.send_stuck) co_return Error(text::kRelaySilent);
    co_return result;
}
asio::awaitable<Result<void>> RelayTask::send_frame(LinkState& s, asio::const_buffer head, asio::const_buffer tail) {
    const OutFrame frame{head, tail};
    std::size_t sent = 0;
    co_return co_await send_frames(s, std::span(&frame, 1), sent);
}

// The keep-alive's silence limit for sends that do not end: the link loop cannot check it while it waits
// on one. Wakes at the silence deadline, and at least a keep-alive period apart.
asio::awaitable<void> RelayTask::watch_sends(LinkState& s) {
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

// Reads frames until the link fails or is closed; answers what needs no send, passes the rest on. Delivered
// packets are handed over here, on this task; what the delivery holds is written before each wait for more.
asio::awaitable<void> RelayTask::read_frames(LinkState& s) {
    for (;;) {
        if (!s.link->has_buffered()) flush_delivered();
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
            if (p_.forward) p_.forward->renew(s.token);
        } else if (auto* d = std::get_if<frame::Deliver>(&*accepted)) {
            on_delivered(d->sender_octet, d->sealed);
        } else if (auto* pong = std::get_if<frame::Pong>(&*accepted)) {
            s.last_pong = Clock::now();
            const std::uint64_t now = now_ms();
            const std::uint64_t sample = std::min<std::uint64_t>(now > pong->echoed_ms ? now - pong->echoed_ms : 0,
                                                                 std::numeric_limits<std::uint32_t>::max());
            s.last_rtt = static_cast<std::uint32_t>(sample);
            offer(event::Rtt{*s.last_rtt});
        } else if (std::holds_alternative<frame::AskAgain>(*accepted)) {
            flush_delivered();
            auto [ec] = co_await s.signals.async_send(error_code{}, signal::SendHello{}, use_tuple);
            if (ec) co_return;
        } else {
            const auto code = std::get<frame::Refusal>(*accepted).code;
            flush_delivered();
            (void)co_await s.signals.async_send(error_code{}, signal::Refused{code}, use_tuple);
            co_return;
        }
    }
}

asio::awaitable<void> RelayTask::link_loop(LinkState& s) {
    asio::steady_timer timer(exec_);
    Clock::time_point next_tick = Clock::now();
    // The packets of one send: their FORWARD headers, the packets (their buffers go back to the pool once
    // sent) and the frames that join the two.
    std::array<std::array<std::uint8_t, frame::kForwardHeader>, kSendBatch> headers{};
    std::array<command::Packet, kSendBatch> packets;
    std::array<OutFrame, kSendBatch> frames;

    auto finish = [&](LinkEnd end) {
        close_forward();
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
        // A send of the sending thread's own failed: the link ends with its error, as a send of its here would.
        if (auto failed = p_.forward ? p_.forward->take_failure() : std::nullopt) {
            first = {};  // unsent: its mark counts it dropped
            finish(Failed{error_code(*failed, boost::system::system_category()).message()});
            co_return false;
        }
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
        // Counted before they leave, so a count read once the relay has them includes them; those the send did not
        // take are taken off again, and their marks count them dropped.
        if (p_.sent) *p_.sent += n;
        std::size_t went = 0;
        auto sent = co_await send_frames(s, std::span<const OutFrame>(frames.data(), n), went);
        if (p_.sent && went < n) *p_.sent -= n - went;
        for (std::size_t i = 0; i < n; ++i) {
            if (i < went) packets[i].unsent.settle();
            packets[i] = {};
        }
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
asio::awaitable<void> RelayTask::stop(LinkState& s) {
    close_forward();  // nothing leaves after the BYE
    const auto bye = frame::build_bye(s.token);
    RelayLink& link = *s.link;
    Watchdog limit(exec_, Clock::now() + kByeLimit, [&link] { link.close(); });
    (void)co_await s.link->send(asio::buffer(bye));
}

}  // namespace varkolin::lan::relay_inner
