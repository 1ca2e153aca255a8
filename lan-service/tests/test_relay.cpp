// The tests' relay (test_relay.hpp): Asio, Beast and OpenSSL behind the header, compiled once; the hostile relay is in
// hostile_relay.cpp.
#include "test_relay.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#if VARKOLIN_TEST_RELAY_TLS
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>
#endif
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <thread>

#include "varkolin/frame.hpp"
#include "varkolin/use_tuple.hpp"

namespace test_relay {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
#if VARKOLIN_TEST_RELAY_TLS
namespace ssl = boost::asio::ssl;
#endif
using boost::asio::ip::tcp;
using boost::asio::ip::udp;
using boost::system::error_code;

namespace {

using varkolin::use_tuple;

}  // namespace

// ---------------------------------------------------------------- the test relay

namespace {
// Every socket binds to loopback only.
asio::ip::address loopback() { return asio::ip::make_address("127.0.0.1"); }
}  // namespace

// Binds the given ports with a throwaway io_context. release() detaches the native handles from
// the Asio objects, so they stay open after the context goes and the caller owns them.
Listeners open_listeners(Ports at) {
    asio::io_context io;
    udp::socket u(io, udp::endpoint(loopback(), at.udp));
    tcp::acceptor w(io, tcp::endpoint(loopback(), at.ws));
    tcp::acceptor s(io, tcp::endpoint(loopback(), at.wss));
    const Listeners l{u.release(), w.release(), s.release()};
    for (const NativeSocket socket : {l.udp, l.ws, l.wss}) keep_from_children(socket);
    return l;
}

// Runs all networking on one io_context on its own thread. places_ is filled before that thread
// starts, so the port getters can read it. sessions_, routes_ and udp_peer are changed by
// coroutines and posted handlers on that thread. behaviour_ and the records are shared with the
// test thread under the owner's mutex_.
struct TestRelay::Impl {
    Impl(TestRelay& owner, const std::vector<Listeners>& places) : owner_(owner) {
#if VARKOLIN_TEST_RELAY_TLS
        // The certificate and key are loaded only when pki() is ok; otherwise tls_ has neither.
        if (pki().ok) {
            tls_.use_certificate_chain_file(pki().cert.string());
            tls_.use_private_key_file(pki().key.string(), ssl::context::pem);
        }
#endif
        // With no listeners given, one place on ephemeral loopback ports is opened here.
        if (places.empty()) serve_place(std::make_unique<Place>(io_));
        for (const auto& l : places) serve_place(std::make_unique<Place>(io_, l));
        // The thread starts last, once every place's coroutines are spawned, so run() has work
        // queued and does not return at once.
        thread_ = std::thread([this] { io_.run(); });
    }
    ~Impl() {
        // Stop, then join, so no handler runs while members are destroyed.
        io_.stop();
        thread_.join();
    }

    struct Place {
        // Adopts the native handles made by open_listeners instead of binding anew.
        Place(asio::io_context& io, const Listeners& l)
            : socket(io, udp::v4(), l.udp), ws(io, tcp::v4(), l.ws), wss(io, tcp::v4(), l.wss) {}
        // Opened here, in this process's own network namespace (Windows cannot hand a socket from one run time
        // to another, so the default relay opens its sockets where it serves them).
        explicit Place(asio::io_context& io)
            : socket(io, udp::endpoint(loopback(), 0)),
              ws(io, tcp::endpoint(loopback(), 0)),
              wss(io, tcp::endpoint(loopback(), 0)) {
            keep_from_children(socket.native_handle());
            keep_from_children(ws.native_handle());
            keep_from_children(wss.native_handle());
        }
        udp::socket socket;
        tcp::acceptor ws;
        tcp::acceptor wss;
        // The last UDP sender at this place, overwritten by each datagram; send_to_clients reaches
        // only this one peer.
        std::optional<udp::endpoint> udp_peer;
    };
    void serve_place(std::unique_ptr<Place> place) {
        // Places are held by unique_ptr so their addresses stay fixed as the vector grows;
        // coroutines keep references to them.
        auto& p = *places_.emplace_back(std::move(place));
        asio::co_spawn(io_, udp_loop(p), asio::detached);
        asio::co_spawn(io_, accept_loop(p.ws, false), asio::detached);
        asio::co_spawn(io_, accept_loop(p.wss, true), asio::detached);
    }

    struct Out {
        Bytes bytes;
        // Binary and Text are sent as WebSocket messages; Close does a normal close handshake;
        // CloseReset writes a raw close frame and drops the socket.
        enum Kind { Binary, Text, Close, CloseReset } kind = Binary;
    };
    struct Session {
        virtual ~Session() = default;
        virtual void push(Out out) = 0;
        virtual void drop() = 0;
    };
    // The way back to one client: a UDP peer at a place, or a WebSocket.
    struct Route {
        Transport via = Transport::Udp;
        Place* place = nullptr;
        udp::endpoint peer;
        // Weak, so a reply routed to a session that has ended does nothing.
        std::weak_ptr<Session> ws;
    };

    template <class Next>
    struct WsSession final : Session, std::enable_shared_from_this<WsSession<Next>> {
        template <class... A>
        explicit WsSession(A&&... a) : ws(std::forward<A>(a)...), outbox(ws.get_executor(), 64) {}
        void push(Out out) override { outbox.try_send(error_code{}, std::move(out)); }
        // Closes the lowest layer, the TCP socket even under TLS. Closing the outbox ends the
        // writer.
        void drop() override {
            error_code ignored;
            beast::get_lowest_layer(ws).socket().close(ignored);
            outbox.close();
        }
        asio::awaitable<void> writer() {
            // sessions_ holds only weak pointers, so this reference keeps the session alive while
            // the writer runs.
            auto self = this->shared_from_this();
            for (;;) {
                auto [ec, out] = co_await outbox.async_receive(use_tuple);
                // An error here means the outbox was closed, and the writer stops.
                if (ec) co_return;
                if (out.kind == Out::Close) {
                    co_await ws.async_close(websocket::close_code::normal, use_tuple);
                    co_return;
                }
                if (out.kind == Out::CloseReset) {
                    // An unmasked close frame with code 1000, written below the WebSocket layer, then the
                    // connection is closed without waiting for the client's reply (which then meets a reset).
                    static const std::uint8_t close_frame[] = {0x88, 0x02, 0x03, 0xE8};
                    (void)co_await asio::async_write(ws.next_layer(), asio::buffer(close_frame), use_tuple);
                    error_code ignored;
                    beast::get_lowest_layer(ws).socket().close(ignored);
                    co_return;
                }
                // Each message is sent binary or text according to its own kind.
                ws.binary(out.kind == Out::Binary);
                auto [wec, n] = co_await ws.async_write(asio::buffer(out.bytes), use_tuple);
                if (wec) co_return;
            }
        }
        websocket::stream<Next> ws;
        asio::experimental::channel<void(error_code, Out)> outbox;
    };

    struct Reply {
        ms delay;
        Route to;
        Bytes frame;
    };

    // What the relay sends for a frame that came in by `from`.
    std::vector<Reply> respond(const Route& from, const Bytes& f) {
        // The lock is held across recording and answering, so a behaviour change from the test
        // thread cannot land mid-answer. path_delay is added to every reply, scripted or not.
        std::lock_guard lock(owner_.mutex_);
        owner_.record(from.via, f);
        std::vector<Reply> out = answer(from, f);
        for (auto& r : out) r.delay += owner_.behaviour_.path_delay;
        return out;
    }
    std::vector<Reply> answer(const Route& from, const Bytes& f) {
        std::vector<Reply> out;
        auto& b = owner_.behaviour_;
        if (from.via == Transport::Udp && b.udp_silent) return out;
        // With members configured, a type-1 frame carries a name from offset 5. A frame shorter
        // than 5 bytes or an unknown name gets refused(1). A known name stores this route under
        // its octet, replacing any earlier one, and gets a welcome with that member's token.
        if (type_of(f) == 1 && !b.members.empty()) {
            const auto it = f.size() >= 5 ? b.members.find(std::string(f.begin() + 5, f.end())) : b.members.end();
            if (it == b.members.end()) {
                out.push_back({ms(0), from, refused(1)});
            } else {
                routes_[it->second] = from;
                out.push_back({ms(0), from, welcome(member_token(it->second), it->second)});
            }
        } else if (type_of(f) == 3 && f.size() >= varkolin::frame::kForwardHeader && !b.members.empty()) {
            forward(f, out);
        } else {
            for (auto& a : scripted_answers(b, f)) out.push_back({a.delay, from, std::move(a.frame)});
        }
        return out;
    }

    // A member's FORWARD as DELIVERs to its addressee, or to every other member for octet 255.
    void forward(const Bytes& f, std::vector<Reply>& out) {
        // The sender octet sits at 18 and must have joined. Bytes 3 to 18 must equal its token, or
        // the frame is silently dropped. With members 1, 2 and 3 joined and sender 1: dest 255
        // delivers to 2 and 3, dest 2 to 2 only, and dest 1 to nobody.
        const std::uint8_t sender = f[18];
        if (routes_.count(sender) == 0 || !std::equal(f.begin() + 3, f.begin() + 19, member_token(sender).begin()))
            return;
        const std::uint8_t dest = f[19];
        const Bytes sealed(f.begin() + varkolin::frame::kForwardHeader, f.end());
        for (const auto& [octet, route] : routes_)
            if (octet != sender && (dest == 255 || dest == octet))
                out.push_back({ms(0), route, deliver(sender, sealed)});
    }

    void send(const Route& to, const Bytes& frame) {
        if (to.via == Transport::Udp) {
            error_code ignored;
            // UDP send errors are ignored; WebSocket frames go through the session's outbox.
            to.place->socket.send_to(asio::buffer(frame), to.peer, 0, ignored);
        } else if (auto live = to.ws.lock()) {
            live->push(Out{frame});
        }
    }

    // Waits out the delay on the io thread, then runs the action. The caller's lambda holds its
    // own copy of the reply.
    asio::awaitable<void> later(ms delay, std::function<void()> action) {
        asio::steady_timer t(io_, delay);
        co_await t.async_wait(use_tuple);
        action();
    }
    void send_all(std::vector<Reply> replies) {
        for (auto& r : replies) {
            // Zero-delay replies go out at once, in order; delayed ones each get their own timer.
            if (r.delay.count() == 0)
                send(r.to, r.frame);
            else
                asio::co_spawn(io_, later(r.delay, [this, r] { send(r.to, r.frame); }), asio::detached);
        }
    }

    asio::awaitable<void> udp_loop(Place& place) {
        std::array<std::uint8_t, 4096> buf{};
        for (;;) {
            udp::endpoint from;
            auto [ec, n] = co_await place.socket.async_receive_from(asio::buffer(buf), from, use_tuple);
            // Aborted means the socket was closed or cancelled, which ends the loop. Other receive
            // errors are skipped so the loop keeps serving.
            if (ec == asio::error::operation_aborted) co_return;
            if (ec) continue;
            // Remembered before answering, so send_to_clients reaches the most recent UDP client.
            place.udp_peer = from;
            send_all(respond(Route{Transport::Udp, &place, from, {}}, Bytes(buf.begin(), buf.begin() + n)));
        }
    }

    asio::awaitable<void> accept_loop(tcp::acceptor& acceptor, bool secure) {
        for (;;) {
            auto [ec, socket] = co_await acceptor.async_accept(use_tuple);
            if (ec) co_return;
            bool reject = false;
            {
                std::lock_guard lock(owner_.mutex_);
                // ws_reject is read per connection, so a change applies to the next accept.
                reject = owner_.behaviour_.ws_reject;
            }
            if (reject) continue;  // the socket closes here
            if (secure)
                asio::co_spawn(io_, serve_tls(std::move(socket)), asio::detached);
            else
                asio::co_spawn(io_, serve_plain(std::move(socket)), asio::detached);
        }
    }

    asio::awaitable<void> serve_plain(tcp::socket socket) {
        auto s = std::make_shared<WsSession<beast::tcp_stream>>(std::move(socket));
        auto [ec] = co_await s->ws.async_accept(use_tuple);
        if (!ec) co_await serve(s);
    }
    asio::awaitable<void> serve_tls(tcp::socket socket) {
#if VARKOLIN_TEST_RELAY_TLS
        auto s = std::make_shared<WsSession<beast::ssl_stream<beast::tcp_stream>>>(std::move(socket), tls_);
        // For wss, the TLS handshake must succeed before the WebSocket accept.
        auto [hec] = co_await s->ws.next_layer().async_handshake(ssl::stream_base::server, use_tuple);
        if (hec) co_return;
        auto [ec] = co_await s->ws.async_accept(use_tuple);
        if (!ec) co_await serve(s);
#else
        (void)socket;  // no TLS in this build: the connection closes here
        co_return;
#endif
    }

    template <class S>
    asio::awaitable<void> serve(std::shared_ptr<S> s) {
        {
            std::lock_guard lock(owner_.mutex_);
            // Counted only once the WebSocket handshake has succeeded.
            ++owner_.ws_connections_;
        }
        // Every served session is appended as a weak pointer; the broadcast methods skip those
        // that have expired.
        sessions_.push_back(s);
        asio::co_spawn(io_, s->writer(), asio::detached);
        beast::flat_buffer buffer;
        for (;;) {
            auto [ec, n] = co_await s->ws.async_read(buffer, use_tuple);
            if (ec) break;
            const auto data = buffer.cdata();
            Bytes frame(static_cast<const std::uint8_t*>(data.data()),
                        static_cast<const std::uint8_t*>(data.data()) + data.size());
            // The whole message is copied out, then consumed, so the next read starts with an
            // empty buffer.
            buffer.consume(buffer.size());
            send_all(respond(Route{Transport::Ws, nullptr, {}, s}, frame));
        }
        // After a read error, closing the outbox ends the writer, which drops its reference to the
        // session.
        s->outbox.close();
    }

    TestRelay& owner_;
    asio::io_context io_;
#if VARKOLIN_TEST_RELAY_TLS
    ssl::context tls_{ssl::context::tls_server};
#endif
    std::vector<std::unique_ptr<Place>> places_;
    std::vector<std::weak_ptr<Session>> sessions_;
    std::map<std::uint8_t, Route> routes_;  // joined members, by octet
    std::thread thread_;
};

// With no listeners given, the relay serves one place on ephemeral ports.
TestRelay::TestRelay() : TestRelay(std::vector<Listeners>{}) {}

TestRelay::TestRelay(const std::vector<Listeners>& places, const std::function<void(Behaviour&)>& setup) {
    // Setup runs before Impl starts serving, so the behaviour is in force before the first packet
    // arrives.
    if (setup) configure(setup);
    impl_ = std::make_unique<Impl>(*this, places);
}

TestRelay::~TestRelay() = default;

std::uint16_t TestRelay::udp_port(std::size_t place) const {
    // at() throws for a place index out of range. The port is read from the bound endpoint, so
    // ephemeral ports are reported.
    return impl_->places_.at(place)->socket.local_endpoint().port();
}
std::uint16_t TestRelay::ws_port(std::size_t place) const {
    return impl_->places_.at(place)->ws.local_endpoint().port();
}
std::uint16_t TestRelay::wss_port(std::size_t place) const {
    return impl_->places_.at(place)->wss.local_endpoint().port();
}

void TestRelay::send_to_clients(Bytes frame) {
    // Posted so that places_, udp_peer and sessions_ are read on the io thread; the frame is moved
    // into the handler.
    asio::post(impl_->io_, [impl = impl_.get(), frame = std::move(frame)] {
        for (auto& p : impl->places_)
            if (p->udp_peer) {
                error_code ignored;
                p->socket.send_to(asio::buffer(frame), *p->udp_peer, 0, ignored);
            }
        for (auto& w : impl->sessions_)
            if (auto s = w.lock()) s->push(Impl::Out{frame});
    });
}

void TestRelay::send_text_to_clients(std::string text) {
    asio::post(impl_->io_, [impl = impl_.get(), text = std::move(text)] {
        for (auto& w : impl->sessions_)
            if (auto s = w.lock()) s->push(Impl::Out{Bytes(text.begin(), text.end()), Impl::Out::Text});
    });
}

void TestRelay::close_links(bool graceful) {
    // Graceful queues Close behind pending frames; otherwise drop closes the socket at once and
    // pending frames are lost.
    asio::post(impl_->io_, [impl = impl_.get(), graceful] {
        for (auto& w : impl->sessions_)
            if (auto s = w.lock()) graceful ? s->push(Impl::Out{{}, Impl::Out::Close}) : s->drop();
    });
}

void TestRelay::close_links_then_reset() {
    // CloseReset is queued behind any frames already waiting in each session's outbox.
    asio::post(impl_->io_, [impl = impl_.get()] {
        for (auto& w : impl->sessions_)
            if (auto s = w.lock()) s->push(Impl::Out{{}, Impl::Out::CloseReset});
    });
}

}  // namespace test_relay
