/*
 * Keeps the LAN service linked to a relay and reports the link's state as events. RelayTask::run
 * runs two coroutines side by side: pump_commands moves the engine's commands into a one-slot
 * inbox, while work repeats cycles until the relay refuses or a Stop arrives. Each cycle tries the
 * UDP address first and the WebSocket URL only after a UDP failure, sends HELLO and waits for
 * WELCOME. A live link then runs link_loop, which handles commands, keep-alive ticks and signals,
 * beside read_frames; the two share one LinkState. A cycle that fails waits a doubling back-off,
 * and all of it runs on one strand.
 */
#include "relay.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <array>
#include <charconv>
#include <limits>

#include "varkolin/frame.hpp"
#include "varkolin/result.hpp"

namespace varkolin::lan {

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using asio::ip::tcp;
using asio::ip::udp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;
using namespace asio::experimental::awaitable_operators;
// Awaited operations give their error code as a tuple element instead of throwing, so each failure
// becomes a Result or a variant case.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// Any legal frame is far below this; a larger message is refused by the WebSocket client.
constexpr std::size_t kWsMessageMax = 1 << 20;
// A datagram longer than this is refused by UdpLink::recv with message_size rather than cut.
constexpr std::size_t kUdpBuffer = 2048;
// A keep-alive tick taken later than this after its due time is late: the next one is due a period after it.
constexpr auto kTickSlack = std::chrono::milliseconds(5);

// ---------------------------------------------------------------- transports

// One link to the relay: frames out, frames in. A received frame is a view valid until the next receive.
class RelayLink {
public:
    // Virtual so that destroying through the unique_ptr<RelayLink> held by the task runs the
    // concrete link's destructor.
    virtual ~RelayLink() = default;
    virtual Transport kind() const = 0;
    virtual asio::awaitable<Result<frame::Bytes>> recv() = 0;
    // Sends head followed by tail as one frame.
    virtual asio::awaitable<Result<void>> send(asio::const_buffer head, asio::const_buffer tail = {}) = 0;
    // Ends a pending receive. A UDP link stays usable; a WebSocket does not.
    virtual void abort() = 0;
    // Drops the link at once: no closing handshake.
    virtual void close() = 0;
};

// Its socket is already connected by udp_leg, so sends need no address and only the relay's
// datagrams arrive. A received view points into buffer_ and is overwritten by the next receive.
class UdpLink final : public RelayLink {
public:
    explicit UdpLink(udp::socket socket) : socket_(std::move(socket)) {}

    Transport kind() const override { return Transport::Udp; }

    asio::awaitable<Result<frame::Bytes>> recv() override {
        // MSG_TRUNC makes the kernel report a datagram's full length, so one longer than the buffer fails the
        // receive instead of arriving cut.
        auto [ec, n] = co_await socket_.async_receive(asio::buffer(buffer_), MSG_TRUNC, use_tuple);
        if (ec) co_return Error(ec.message());
        // With MSG_TRUNC, n above the buffer size means the datagram did not fit.
        if (n > buffer_.size()) co_return Error(std::make_error_code(std::errc::message_size).message());
        co_return frame::Bytes(buffer_.data(), n);
    }

    asio::awaitable<Result<void>> send(asio::const_buffer head, asio::const_buffer tail) override {
        // The two buffers are gathered into one send, so head and tail leave as a single datagram.
        const std::array<asio::const_buffer, 2> parts{head, tail};
        auto [ec, n] = co_await socket_.async_send(parts, use_tuple);
        (void)n;
        if (ec) co_return Error(ec.message());
        co_return Result<void>{};
    }

    // The pending receive completes with operation_aborted while the socket stays open, which lets
    // handshake retry on the same link.
    void abort() override {
        error_code ignored;
        socket_.cancel(ignored);
    }
    void close() override {
        error_code ignored;
        socket_.close(ignored);
    }

private:
    udp::socket socket_;
    std::array<std::uint8_t, kUdpBuffer> buffer_{};
};

// Next is the layer under the WebSocket: a plain tcp_stream or a TLS stream over one.
template <class Next>
class WsLink final : public RelayLink {
public:
    explicit WsLink(websocket::stream<Next> ws) : ws_(std::move(ws)) {
        ws_.binary(true);
        // Frames go out as binary messages, and any incoming message above kWsMessageMax fails the
        // read.
        ws_.read_message_max(kWsMessageMax);
    }

    Transport kind() const override { return Transport::Ws; }

    asio::awaitable<Result<frame::Bytes>> recv() override {
        for (;;) {
            // Clearing the buffer discards the previous message, which is why a received view
            // lasts only until the next receive.
            buffer_.consume(buffer_.size());
            auto [ec, n] = co_await ws_.async_read(buffer_, use_tuple);
            (void)n;
            // Once the relay's close frame has come, the error of the teardown that follows (the close reply
            // meeting a connection already gone) says nothing more: the relay closed the link.
            if (ec == websocket::error::closed || ec == asio::error::eof || ec == ssl::error::stream_truncated ||
                (ec && ws_.reason().code != websocket::close_code::none))
                co_return Error("connection reset");
            if (ec) co_return Error(ec.message());
            if (!ws_.got_binary()) continue;  // text messages carry nothing for us
            const auto data = buffer_.cdata();
            co_return frame::Bytes(static_cast<const std::uint8_t*>(data.data()), data.size());
        }
    }

    asio::awaitable<Result<void>> send(asio::const_buffer head, asio::const_buffer tail) override {
        const std::array<asio::const_buffer, 2> parts{head, tail};
        auto [ec, n] = co_await ws_.async_write(parts, use_tuple);
        (void)n;
        if (ec) co_return Error(ec.message());
        co_return Result<void>{};
    }

    // Closing the socket is the only way to end a pending read here, so after abort the link is
    // finished.
    void abort() override { close(); }
    void close() override {
        error_code ignored;
        // Closes the TCP socket beneath any TLS layer directly, skipping both the WebSocket and
        // the TLS closing exchanges.
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

private:
    websocket::stream<Next> ws_;
    beast::flat_buffer buffer_;
};

// Runs `on_fire` once when the limit passes, unless disarmed first. Everything runs on one strand, so the
// callback either sees the armed flag or never touches what the owner has left behind.
class Watchdog {
public:
    // The handler holds its own copy of the shared State, so it can run after the Watchdog is gone
    // and still read armed. A cancelled wait reports an error and does nothing; a disarmed one
    // that was already queued finds armed false and does nothing.
    template <class F>
    Watchdog(const asio::any_io_executor& exec, Clock::time_point deadline, F on_fire)
        : timer_(exec, deadline), state_(std::make_shared<State>()) {
        timer_.async_wait([state = state_, on_fire = std::move(on_fire)](error_code ec) mutable {
            if (ec || !state->armed) return;
            state->fired = true;
            on_fire();
        });
    }
    ~Watchdog() { disarm(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // fired() keeps reporting whether the callback ran before disarm, so callers check it after
    // disarming to catch a limit that passed during their last wait.
    void disarm() {
        state_->armed = false;
        timer_.cancel();
    }
    bool fired() const { return state_->fired; }

private:
    struct State {
        bool armed = true;
        bool fired = false;
    };
    asio::steady_timer timer_;
    std::shared_ptr<State> state_;
};

// ---------------------------------------------------------------- WebSocket address

struct WsUrl {
    bool secure = false;
    std::string host;
    std::string port;
    std::string target;
    std::string host_header;
};

Result<WsUrl> parse_ws_url(std::string_view url) {
    WsUrl out;
    if (url.starts_with("wss://")) {
        out.secure = true;
        url.remove_prefix(6);
    } else if (url.starts_with("ws://")) {
        url.remove_prefix(5);
    } else {
        return Error("not a WebSocket URL");
    }
    // The authority ends at the first slash, query or fragment, so an '@' found after it does not
    // count as user info.
    const auto slash = url.find_first_of("/?#");
    const std::string_view authority = url.substr(0, slash);
    std::string_view rest = slash == std::string_view::npos ? std::string_view{} : url.substr(slash);
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    // An empty path becomes "/" and a bare query gets "/" put before it; the fragment is never
    // sent.
    out.target = rest.empty() ? "/" : rest.starts_with('?') ? "/" + std::string(rest) : std::string(rest);
    if (authority.find('@') != std::string_view::npos) return Error("user info in a relay URL");

    std::string_view host = authority;
    std::string_view port;
    // Brackets are stripped from the host used for resolving and TLS, but kept in the host header.
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return Error("bad host in URL");
        host = authority.substr(1, close - 1);
        const auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return Error("bad host in URL");
            port = after.substr(1);
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return Error("no host in URL");
    unsigned port_value = out.secure ? 443 : 80;
    if (!port.empty()) {
        // Only plain digits in the range 1 to 65535 are taken; a sign, trailing text or 0 is
        // refused.
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), port_value);
        if (ec != std::errc{} || end != port.data() + port.size() || port_value == 0 || port_value > 65535)
            return Error("bad port in URL");
    }
    // Plain WebSocket only to this machine; anything else must be TLS.
    if (!out.secure && host != "127.0.0.1" && host != "localhost") return Error("plain ws only on loopback");
    out.host = std::string(host);
    out.port = std::to_string(port_value);
    // The host header is the authority exactly as written, port included.
    out.host_header = std::string(authority);
    return out;
}

// ---------------------------------------------------------------- the task

struct Linked {
    // Linked carries an open link with its WELCOME; Refusal is final and ends the task; Failed
    // lets the task try again.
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
// SendHello passes the relay's AskAgain to link_loop, which does the sending.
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
using CommandInbox = asio::experimental::channel<void(error_code, RelayCommand)>;

// How a link ended.
struct LinkStopped {};
using LinkEnd = std::variant<LinkStopped, Refusal, Failed>;

class RelayTask {
public:
    // t_ refers into p_, so p_ must be declared and built first; the inbox holds one command at a
    // time.
    RelayTask(RelayParams params, std::shared_ptr<CommandChannel> commands, std::shared_ptr<EventChannel> events,
              asio::any_io_executor exec)
        : p_(std::move(params)),
          t_(p_.timing),
          ticket_(p_.ticket),
          commands_(std::move(commands)),
          events_(std::move(events)),
          exec_(std::move(exec)),
          started_at_(Clock::now()),
          backoff_(t_.backoff_first),
          inbox_(exec_, 1) {}

    // Both coroutines run at once and run returns once both have finished; work ends the pump by
    // closing the channels it uses.
    asio::awaitable<void> run() {
        co_await (work() && pump_commands());
    }

private:
    // Moves commands from the engine's channel into the task's inbox, one at a time. A receive on the engine's
    // channel is never cancelled: in this Boost a cancelled receive leaves a buffered channel refusing try_send,
    // which would drop every packet the engine queues afterwards.
    asio::awaitable<void> pump_commands() {
        for (;;) {
            auto [ec, cmd] = co_await commands_->async_receive(use_tuple);
            // A closed engine channel is forwarded as Stop, and the pump returns after that one
            // send.
            if (ec) cmd = command::Stop{};  // closed: the same as Stop
            auto [sec] = co_await inbox_.async_send(error_code{}, std::move(cmd), use_tuple);
            if (ec || sec) co_return;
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

    // A refusal, either in the handshake or on a live link, ends the task, and so does a Stop. A
    // link that breaks starts a new cycle at once, while a cycle that never linked waits out the
    // back-off first.
    asio::awaitable<void> cycles() {
        for (;;) {
            LegResult r = co_await cycle();
            // Events are built before the co_await: GCC 12 mishandles non-trivial temporaries inside one.
            if (auto* refused = std::get_if<Refusal>(&r)) {
                RelayEvent ev = event::Refused{refused->code};
                co_await emit(ev);
                co_return;
            }
            if (auto* linked = std::get_if<Linked>(&r)) {
                // A successful link resets the back-off, so the next failure waits the first
                // interval again.
                backoff_ = t_.backoff_first;
                const Transport kind = linked->link->kind();
                // Once the WebSocket has linked while a UDP address exists, later cycles skip UDP
                // for the rest of the task.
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
    // try_send drops the event when the channel is full or closed, so packet and RTT events never
    // hold up frame reading.
    void offer(RelayEvent ev) { (void)events_->try_send(error_code{}, std::move(ev)); }

    // Milliseconds since the task began; a ping carries this value and its PONG echoes it back for
    // the RTT.
    std::uint64_t now_ms() const {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_at_).count());
    }

    // ---- one cycle

    asio::awaitable<LegResult> cycle() {
        // This default is returned only when neither address is set. A UDP failure falls through
        // to the WebSocket, or is returned as is when there is no WebSocket URL.
        LegResult result = Failed{"no relay address"};
        if (p_.relay.udp && !stay_on_ws_) {
            result = co_await udp_leg(*p_.relay.udp);
            if (!std::holds_alternative<Failed>(result)) co_return result;
        }
        if (p_.relay.ws) result = co_await ws_leg(*p_.relay.ws);
        co_return result;
    }

    asio::awaitable<LegResult> udp_leg(const UdpEndpoint& at) {
        udp::resolver resolver(exec_);
        const std::string port = std::to_string(at.port);
        auto [rec, answers] = co_await resolver.async_resolve(at.host, port, use_tuple);
        if (rec) co_return Failed{"dns: " + rec.message()};
        std::optional<udp::endpoint> target;
        for (const auto& entry : answers) {
            // The socket is opened for IPv4, so only the first IPv4 answer is used.
            if (entry.endpoint().address().is_v4()) {
                target = entry.endpoint();
                break;
            }
        }
        if (!target) co_return Failed{"dns: no IPv4 address"};

        udp::socket socket(exec_);
        error_code ec;
        socket.open(udp::v4(), ec);
        // Binding to any port and then connecting means recv only accepts datagrams from the
        // relay's endpoint.
        if (!ec) socket.bind(udp::endpoint(asio::ip::address_v4::any(), 0), ec);
        if (!ec) socket.connect(*target, ec);
        if (ec) co_return Failed{ec.message()};

        auto link = std::make_unique<UdpLink>(std::move(socket));
        // Up to three HELLOs on the same socket, each waiting t_.udp_attempt; only NoAnswer leads
        // to another try.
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
        co_return Failed{"udp: no answer"};
    }

    asio::awaitable<LegResult> ws_leg(const std::string& url) {
        auto parsed = parse_ws_url(url);
        if (!parsed) co_return Failed{"ws: " + parsed.error().full()};
        std::unique_ptr<RelayLink> link;
        {
            // Two statements: GCC 12 destroys the result twice when co_await sits in a conditional expression.
            Result<std::unique_ptr<RelayLink>> opened = Error("ws: not opened");
            if (parsed->secure)
                opened = co_await open_wss(*parsed);
            else
                opened = co_await open_ws(*parsed);
            if (!opened) co_return Failed{opened.error().full()};
            link = std::move(opened.value());
        }
        auto r = co_await handshake(*link, t_.ws_handshake);
        if (auto* done = std::get_if<frame::Welcome>(&r)) co_return Linked{std::move(link), *done};
        // Every outcome except Linked closes the link before returning.
        link->close();
        if (auto* refused = std::get_if<Refusal>(&r)) co_return *refused;
        if (auto* failed = std::get_if<Failed>(&r)) co_return *failed;
        co_return Failed{"ws: no answer"};
    }

    // Name resolution and TCP connect under the connect watchdog.
    asio::awaitable<Result<void>> connect_tcp(beast::tcp_stream& stream, const WsUrl& url, Watchdog& watchdog,
                                              tcp::resolver& resolver) {
        // The watchdog cancels the resolve or closes the socket; checking fired() before the error
        // code reports that case as a timeout.
        auto [rec, answers] = co_await resolver.async_resolve(url.host, url.port, use_tuple);
        if (watchdog.fired()) co_return Error("ws: timeout");
        if (rec) co_return Error("ws: " + rec.message());
        auto [cec, ep] = co_await stream.async_connect(answers, use_tuple);
        (void)ep;
        if (watchdog.fired()) co_return Error("ws: timeout");
        if (cec) co_return Error("ws: " + cec.message());
        co_return Result<void>{};
    }

    template <class Next>
    asio::awaitable<Result<void>> upgrade(websocket::stream<Next>& ws, const WsUrl& url, const Watchdog& watchdog) {
        auto [ec] = co_await ws.async_handshake(url.host_header, url.target, use_tuple);
        if (ec) co_return Error(watchdog.fired() ? "ws: timeout" : "ws: " + ec.message());
        co_return Result<void>{};
    }

    // One watchdog with t_.ws_connect covers resolve, connect and upgrade. It is declared after
    // resolver and ws, so it is destroyed, and disarmed, before either of them.
    asio::awaitable<Result<std::unique_ptr<RelayLink>>> open_ws(const WsUrl& url) {
        tcp::resolver resolver(exec_);
        websocket::stream<beast::tcp_stream> ws(exec_);
        Watchdog watchdog(exec_, Clock::now() + t_.ws_connect, [&] {
            resolver.cancel();
            beast::get_lowest_layer(ws).close();
        });
        if (auto r = co_await connect_tcp(beast::get_lowest_layer(ws), url, watchdog, resolver); !r)
            co_return std::move(r).error();
        if (auto r = co_await upgrade(ws, url, watchdog); !r) co_return std::move(r).error();
        watchdog.disarm();
        // The limit may have passed, closing the socket, while the upgrade was completing, so
        // fired() is checked after disarming.
        if (watchdog.fired()) co_return Error("ws: timeout");
        co_return std::unique_ptr<RelayLink>(std::make_unique<WsLink<beast::tcp_stream>>(std::move(ws)));
    }

    asio::awaitable<Result<std::unique_ptr<RelayLink>>> open_wss(const WsUrl& url) {
        using Tls = beast::ssl_stream<beast::tcp_stream>;
        // The TLS context is built once and reused by later cycles; a root file that fails to load
        // leaves tls_ empty, so the next attempt loads it again.
        if (!tls_) {
            auto ctx = std::make_unique<ssl::context>(ssl::context::tls_client);
            error_code ec;
            ctx->set_verify_mode(ssl::verify_peer, ec);
            if (!ec) ctx->load_verify_file(p_.roots_file, ec);
            if (ec) co_return Error("ws: root certificates: " + ec.message());
            tls_ = std::move(ctx);
        }
        tcp::resolver resolver(exec_);
        websocket::stream<Tls> ws(exec_, *tls_);
        Watchdog watchdog(exec_, Clock::now() + t_.ws_connect, [&] {
            resolver.cancel();
            beast::get_lowest_layer(ws).close();
        });
        if (auto r = co_await connect_tcp(beast::get_lowest_layer(ws), url, watchdog, resolver); !r)
            co_return std::move(r).error();

        auto& tls = ws.next_layer();
        // The server name goes out in the handshake, and the certificate must name the same host.
        if (!SSL_set_tlsext_host_name(tls.native_handle(), url.host.c_str()))
            co_return Error("ws: cannot set the TLS server name");
        error_code vec;
        // The certificate check adds a match between the peer's certificate and url.host on top of
        // verify_peer.
        tls.set_verify_callback(ssl::host_name_verification(url.host), vec);
        if (vec) co_return Error("ws: " + vec.message());
        auto [hec] = co_await tls.async_handshake(ssl::stream_base::client, use_tuple);
        if (hec) co_return Error(watchdog.fired() ? "ws: timeout" : "ws: " + hec.message());

        if (auto r = co_await upgrade(ws, url, watchdog); !r) co_return std::move(r).error();
        watchdog.disarm();
        if (watchdog.fired()) co_return Error("ws: timeout");
        co_return std::unique_ptr<RelayLink>(std::make_unique<WsLink<Tls>>(std::move(ws)));
    }

    // HELLO, then wait up to `limit` (counted from the send) for WELCOME or a final REFUSED.
    asio::awaitable<std::variant<frame::Welcome, Refusal, Failed, NoAnswer>> handshake(RelayLink& link,
                                                                                        Clock::duration limit) {
        // The limit is counted from after HELLO is sent, not from the call.
        const auto hello = frame::build_hello(ticket_);
        if (auto sent = co_await link.send(asio::buffer(hello)); !sent) co_return Failed{sent.error().full()};
        const auto deadline = Clock::now() + limit;
        // On UDP, abort only cancels the receive, so udp_leg can retry on the same socket; on a
        // WebSocket it closes the link.
        Watchdog watchdog(exec_, deadline, [&link] { link.abort(); });
        for (;;) {
            // A frame passed over right at the deadline must not start a receive that nothing would end.
            if (watchdog.fired() || Clock::now() >= deadline) co_return NoAnswer{};
            auto got = co_await link.recv();
            if (!got) {
                // A receive that failed because the watchdog aborted it counts as no answer, not
                // as a broken link.
                if (watchdog.fired()) co_return NoAnswer{};
                co_return Failed{got.error().full()};
            }
            auto accepted = frame::accept_handshake(*got);
            // Frames that accept_handshake does not take are skipped, and waiting goes on until
            // the deadline.
            if (!accepted) continue;
            if (auto* w = std::get_if<frame::Welcome>(&*accepted)) co_return *w;
            co_return Refusal{std::get<frame::Refusal>(*accepted).code};
        }
    }

    // ---- back-off

    // Waits the back-off while reading commands; false when the task is to end.
    asio::awaitable<bool> back_off() {
        // The receive and the timer race. A command cancels the timer wait, and the loop waits
        // again on the same timer, which keeps its expiry. When the timer wins, the receive ends
        // with channel_cancelled and the loop breaks.
        asio::steady_timer timer(exec_, backoff_);
        for (;;) {
            auto [order, cec, cmd, tec] =
                co_await asio::experimental::make_parallel_group(inbox_.async_receive(asio::deferred),
                                                                 timer.async_wait(asio::deferred))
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
        // The wait doubles after each failure up to t_.backoff_max; for example a first of 1 s and
        // a maximum of 30 s give waits of 1, 2, 4, 8, 16, 30, 30 s.
        backoff_ = std::min(backoff_ * 2, std::chrono::duration_cast<Clock::duration>(t_.backoff_max));
        co_return true;
    }

    // ---- the link

    struct LinkState {
        // Shared by link_loop and read_frames for one link; end is set by link_loop's finish, and
        // last_pong starts at the link's creation.
        std::unique_ptr<RelayLink> link;
        frame::SessionToken token;
        Clock::time_point last_pong;
        std::optional<std::uint32_t> last_rtt;
        SignalChannel signals;
        std::optional<LinkEnd> end;
    };

    // link_loop sets end before it returns on every path, so it is present once both coroutines
    // are done; the link is destroyed before the end is returned.
    asio::awaitable<LinkEnd> run_link(std::unique_ptr<RelayLink>& link, const frame::SessionToken& token) {
        LinkState s{std::move(link), token, Clock::now(), std::nullopt, SignalChannel(exec_, 8), std::nullopt};
        co_await (link_loop(s) && read_frames(s));
        s.link.reset();
        co_return std::move(*s.end);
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
                // A later WELCOME, such as the reply to a repeated HELLO, replaces the token used
                // by forwards, pings and BYE.
                s.token = w->token;
            } else if (auto* d = std::get_if<frame::Deliver>(&*accepted)) {
                // The sealed bytes are copied because the received view is reused by the next
                // recv.
                offer(event::Packet{std::vector<std::uint8_t>(d->sealed.begin(), d->sealed.end()), d->sender_octet});
            } else if (auto* pong = std::get_if<frame::Pong>(&*accepted)) {
                s.last_pong = Clock::now();
                const std::uint64_t now = now_ms();
                // For example now 5200 and an echoed 5150 give 50 ms; an echo at or above now
                // gives 0, and the result is capped to fit 32 bits.
                const std::uint64_t sample =
                    std::min<std::uint64_t>(now > pong->echoed_ms ? now - pong->echoed_ms : 0,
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
        // One header buffer serves every forward; each send is awaited before the buffer is
        // written again.
        std::array<std::uint8_t, frame::kForwardHeader> forward_header{};

        // Closing the link ends read_frames' pending receive, and closing the channel makes its
        // later signal sends fail, so both coroutines end.
        auto finish = [&](LinkEnd end) {
            s.end = std::move(end);
            s.link->close();
            s.signals.close();
        };
        auto send_hello = [&]() -> asio::awaitable<bool> {
            const auto hello = frame::build_hello(ticket_);
            auto sent = co_await s.link->send(asio::buffer(hello));
            if (!sent) finish(Failed{sent.error().full()});
            co_return sent.ok();
        };
        // Handles one command; false once the link has ended.
        auto on_command = [&](RelayCommand& cmd) -> asio::awaitable<bool> {
            if (auto* packet = std::get_if<command::Packet>(&cmd)) {
                frame::write_forward_header(forward_header, s.token, packet->dest_octet);
                auto sent = co_await s.link->send(asio::buffer(forward_header), asio::buffer(packet->sealed));
                if (!sent) finish(Failed{sent.error().full()});
                co_return sent.ok();
            }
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
            // With a 10 s keep-alive and a tick due at 100.000 s, a pass at 100.003 s sets the
            // next tick to 110.000 s, but one at 100.020 s sets it to 110.020 s.
            next_tick = now > next_tick + kTickSlack ? now + t_.keepalive : next_tick + t_.keepalive;
            // No PONG for longer than t_.silence ends the link instead of sending another ping.
            if (now > s.last_pong && now - s.last_pong > t_.silence) {
                finish(Failed{"relay stopped answering"});
                co_return false;
            }
            const auto ping = frame::build_ping(s.token, now_ms(), s.last_rtt);
            auto sent = co_await s.link->send(asio::buffer(ping));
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
            std::optional<RelayCommand> cmd;
            // try_receive takes a command only when one is already waiting; it never blocks.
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

            // The timer is set to the due tick, so waking on it makes the next pass's clock check
            // take the tick.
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
            // A signal and a command can both arrive in one wait; the signal is handled after the
            // command.
            if (!sec) {
                if (!co_await on_signal(got_sig)) co_return;
            }
        }
    }

    // BYE; its outcome does not matter.
    asio::awaitable<void> stop(LinkState& s) {
        // Sent even when the relay may no longer be reachable; a failed send is ignored because
        // the link is closed right after.
        const auto bye = frame::build_bye(s.token);
        (void)co_await s.link->send(asio::buffer(bye));
    }

    RelayParams p_;
    // Refers to p_.timing, so it stays valid for the life of the task.
    const RelayTiming& t_;
    std::string ticket_;
    std::shared_ptr<CommandChannel> commands_;
    std::shared_ptr<EventChannel> events_;
    asio::any_io_executor exec_;
    const Clock::time_point started_at_;
    Clock::duration backoff_;
    bool stay_on_ws_ = false;
    CommandInbox inbox_;
    std::unique_ptr<ssl::context> tls_;
};

}  // namespace

// The task object lives in this coroutine's frame, and the spawned run is awaited, so the task
// outlives everything that runs on the strand.
asio::awaitable<void> run_relay(RelayParams params, std::shared_ptr<CommandChannel> commands,
                                std::shared_ptr<EventChannel> events) {
    // The task and its helpers share state: one strand keeps them from running at once on a threaded run time.
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    RelayTask task(std::move(params), std::move(commands), std::move(events), strand);
    auto work = task.run();
    co_await asio::co_spawn(strand, std::move(work), asio::use_awaitable);
}

}  // namespace varkolin::lan
