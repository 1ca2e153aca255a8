// A relay in memory: the relay task's links are pairs of in-memory ends instead of sockets, and the far end of
// each answers as the test's Behaviour says. It keeps the protocol's tests free of sockets, ports and the
// kernel's timing: what the relay task sends and receives is exactly what these links carry.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "relay_link.hpp"
#include "relay_script.hpp"
#include "texts.hpp"
#include "varkolin/use_tuple.hpp"

namespace memory_relay {

namespace asio = boost::asio;
using namespace test_relay;
using varkolin::Error;
using varkolin::Result;
using varkolin::use_tuple;
using varkolin::lan::RelayConnector;
using varkolin::lan::RelayLink;
using varkolin::lan::UdpEndpoint;

// Frames on their way to one end of a link. Filled from any thread; read by its end on that end's executor.
struct Mailbox : std::enable_shared_from_this<Mailbox> {
    explicit Mailbox(asio::any_io_executor e) : exec(std::move(e)) {}

    void put(Bytes frame) {
        std::lock_guard lock(mutex);
        if (closed) return;
        frames.push_back(std::move(frame));
        wake();
    }
    // The sending end went away: once the frames are read, the receiving end sees the link end.
    void hang_up() {
        std::lock_guard lock(mutex);
        hung_up = true;
        wake();
    }

    std::mutex mutex;
    asio::any_io_executor exec;
    std::deque<Bytes> frames;
    bool hung_up = false;
    bool closed = false;                   // the receiving end closed: frames are dropped
    asio::steady_timer* waiter = nullptr;  // the receiving end's pending receive

private:
    // Under the mutex. The waiter's timer is cancelled on its own executor.
    void wake() {
        if (!waiter) return;
        asio::post(exec, [self = shared_from_this()] {
            std::lock_guard lock(self->mutex);
            if (self->waiter) self->waiter->cancel();
        });
    }
};

// One end of a link. Like a UDP socket, an abort ends a pending receive and leaves a UDP link usable; a WebSocket
// one is closed by it.
class MemoryLink final : public RelayLink {
public:
    MemoryLink(Transport kind, std::shared_ptr<Mailbox> in, std::shared_ptr<Mailbox> out)
        : kind_(kind), in_(std::move(in)), out_(std::move(out)) {}
    ~MemoryLink() override { close(); }

    Transport kind() const override { return kind_; }

    asio::awaitable<Result<varkolin::frame::Bytes>> recv() override {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        struct Leave {
            Mailbox& box;
            ~Leave() {
                std::lock_guard lock(box.mutex);
                box.waiter = nullptr;
            }
        } leave{*in_};
        for (;;) {
            {
                std::lock_guard lock(in_->mutex);
                in_->waiter = nullptr;
                if (!in_->frames.empty()) {
                    current_ = std::move(in_->frames.front());
                    in_->frames.pop_front();
                    co_return varkolin::frame::Bytes(current_);
                }
                if (in_->hung_up || in_->closed) co_return Error(varkolin::lan::text::kConnectionReset);
                if (aborted_) {
                    aborted_ = false;
                    co_return Error("Operation canceled");
                }
                in_->waiter = &timer;
            }
            timer.expires_at(Clock::time_point::max());
            co_await timer.async_wait(use_tuple);
        }
    }

    asio::awaitable<Result<void>> send(asio::const_buffer head, asio::const_buffer tail) override {
        Bytes frame(static_cast<const std::uint8_t*>(head.data()),
                    static_cast<const std::uint8_t*>(head.data()) + head.size());
        frame.insert(frame.end(), static_cast<const std::uint8_t*>(tail.data()),
                     static_cast<const std::uint8_t*>(tail.data()) + tail.size());
        out_->put(std::move(frame));
        co_return Result<void>{};
    }

    void abort() override {
        if (kind_ == Transport::Ws) return close();
        std::lock_guard lock(in_->mutex);
        if (!in_->waiter) return;
        aborted_ = true;
        in_->waiter->cancel();
    }

    void close() override {
        {
            std::lock_guard lock(in_->mutex);
            in_->closed = true;
            in_->frames.clear();
            if (in_->waiter) in_->waiter->cancel();
        }
        out_->hang_up();
    }

private:
    Transport kind_;
    std::shared_ptr<Mailbox> in_, out_;
    Bytes current_;
    bool aborted_ = false;
};

class MemoryRelay : public ScriptedRelay {
public:
    MemoryRelay() : connector_(std::make_shared<Connector>(*this)) {}
    MemoryRelay(const MemoryRelay&) = delete;
    MemoryRelay& operator=(const MemoryRelay&) = delete;

    // What the relay task opens its links with. Its addresses do not matter: every link reaches this relay.
    std::shared_ptr<RelayConnector> connector() const { return connector_; }
    static UdpEndpoint udp_endpoint() { return {"relay.test", 1}; }
    static std::string ws_url() { return "ws://relay.test/relay"; }
    // When the task tried each WebSocket connection, refused or not, as the task made the attempt.
    std::vector<Clock::time_point> ws_attempts() const {
        std::lock_guard lock(mutex_);
        return ws_attempts_;
    }

    // Sends a frame over every link the client still holds.
    void send_to_clients(const Bytes& frame) {
        for (auto& box : clients()) box->put(frame);
    }
    // Ends every WebSocket link from the relay's side.
    void close_links() {
        std::lock_guard lock(mutex_);
        for (auto& [via, weak] : links_)
            if (auto box = weak.lock(); box && via == Transport::Ws) box->hang_up();
    }

private:
    class Connector final : public RelayConnector {
    public:
        explicit Connector(MemoryRelay& relay) : relay_(relay) {}
        asio::awaitable<Result<std::unique_ptr<RelayLink>>> open_udp(const UdpEndpoint&) override {
            const auto exec = co_await asio::this_coro::executor;
            co_return relay_.open(Transport::Udp, exec);
        }
        asio::awaitable<Result<std::unique_ptr<RelayLink>>> open_ws(const std::string&,
                                                                    std::chrono::milliseconds) override {
            const auto exec = co_await asio::this_coro::executor;
            bool reject = false;
            {
                std::lock_guard lock(relay_.mutex_);
                relay_.ws_attempts_.push_back(Clock::now());
                reject = relay_.behaviour_.ws_reject;
            }
            if (reject) co_return Error("ws: connection refused");
            co_return relay_.open(Transport::Ws, exec);
        }

    private:
        MemoryRelay& relay_;
    };

    // A new link: the client's end goes back; the relay's end is served on a strand of its own on the same run time.
    std::unique_ptr<RelayLink> open(Transport via, const asio::any_io_executor& client_exec) {
        const auto relay_exec = asio::any_io_executor(asio::make_strand(client_exec));
        auto to_client = std::make_shared<Mailbox>(client_exec);
        auto to_relay = std::make_shared<Mailbox>(relay_exec);
        {
            std::lock_guard lock(mutex_);
            links_.emplace_back(via, to_client);
            if (via == Transport::Ws) ++ws_connections_;
        }
        auto far_end = std::make_shared<MemoryLink>(via, to_relay, to_client);
        asio::co_spawn(relay_exec, serve(via, far_end, to_client), asio::detached);
        return std::make_unique<MemoryLink>(via, to_client, to_relay);
    }

    asio::awaitable<void> serve(Transport via, std::shared_ptr<MemoryLink> end, std::shared_ptr<Mailbox> to_client) {
        const auto exec = co_await asio::this_coro::executor;
        for (;;) {
            auto got = co_await end->recv();
            if (!got) co_return;
            const Bytes frame(got->begin(), got->end());
            std::vector<Answer> answers;
            {
                std::lock_guard lock(mutex_);
                record(via, frame);
                if (!(via == Transport::Udp && behaviour_.udp_silent)) answers = scripted_answers(behaviour_, frame);
            }
            for (auto& a : answers) {
                if (a.delay.count() == 0)
                    to_client->put(std::move(a.frame));
                else
                    asio::co_spawn(exec, later(a.delay, to_client, std::move(a.frame)), asio::detached);
            }
        }
    }

    static asio::awaitable<void> later(ms delay, std::shared_ptr<Mailbox> to, Bytes frame) {
        asio::steady_timer timer(co_await asio::this_coro::executor, delay);
        co_await timer.async_wait(use_tuple);
        to->put(std::move(frame));
    }

    std::vector<std::shared_ptr<Mailbox>> clients() const {
        std::lock_guard lock(mutex_);
        std::vector<std::shared_ptr<Mailbox>> out;
        for (const auto& [via, weak] : links_)
            if (auto box = weak.lock()) out.push_back(std::move(box));
        return out;
    }

    // The client's side of every link, while its ends live: a mailbox holds an executor of the client's run time,
    // so the relay, which may outlive that run time, must not keep one.
    std::vector<std::pair<Transport, std::weak_ptr<Mailbox>>> links_;
    std::vector<Clock::time_point> ws_attempts_;
    std::shared_ptr<Connector> connector_;
};

}  // namespace memory_relay
