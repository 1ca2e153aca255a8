#include "engine.hpp"

#include <sodium.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <vector>

#include "engine_burst.hpp"
#include "log.hpp"
#include "seal.hpp"
#include "texts.hpp"
#include "varkolin/frame.hpp"
#include "varkolin/use_tuple.hpp"

namespace varkolin::lan {

using boost::system::error_code;
using namespace asio::experimental::awaitable_operators;
using varkolin::use_tuple;

// ---------------------------------------------------------------- session

LanSession::LanSession(std::shared_ptr<CommandChannel> commands_in, std::uint64_t generation_in,
                       std::uint64_t lobby_id_in, const LobbyKey& key_in, std::uint8_t own_octet_in, UserId owner_in)
    : commands(std::move(commands_in)),
      generation(generation_in),
      lobby_id(lobby_id_in),
      key(key_in),
      filter(own_octet_in, Clock::now()),
      own_octet(own_octet_in),
      owner(owner_in),
      down_since_(Clock::now()) {}

LanSession::~LanSession() {
    sodium_memzero(key.data(), key.size());
    commands->close();
}

std::optional<Clock::duration> LanSession::unconnected_for(Clock::time_point now) const {
    const auto since = down_since_.load();
    if (since == kUp) return std::nullopt;
    return now > since ? now - since : Clock::duration::zero();
}

void LanSession::link_up() { down_since_.store(kUp); }

void LanSession::link_down(Clock::time_point now) {
    // A link that was already down keeps the time it went down: asking again does not make it younger.
    auto up = kUp;
    down_since_.compare_exchange_strong(up, now);
}

// ---------------------------------------------------------------- notifier and lock

// A counter that wakes every waiter when bumped. Each waiter owns a one-slot channel, so a bump that lands
// between a waiter's look at the status and its wait is kept, not missed.
class LanEngine::Notifier {
public:
    using Signal = asio::experimental::concurrent_channel<void(error_code)>;

    std::shared_ptr<Signal> subscribe(const asio::any_io_executor& exec) {
        auto signal = std::make_shared<Signal>(exec, 1);
        std::lock_guard lock(mutex_);
        std::erase_if(waiters_, [](const auto& w) { return w.expired(); });
        waiters_.push_back(signal);
        return signal;
    }

    void bump() {
        std::lock_guard lock(mutex_);
        for (auto& w : waiters_)
            if (auto s = w.lock()) s->try_send(error_code{});
    }

private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<Signal>> waiters_;
};

// One holder at a time, waiting without a thread.
class LanEngine::AsyncLock {
public:
    explicit AsyncLock(const asio::any_io_executor& exec) : slot_(exec, 1) {}

    class Guard {
    public:
        explicit Guard(AsyncLock* lock) : lock_(lock) {}
        Guard(Guard&& o) noexcept : lock_(std::exchange(o.lock_, nullptr)) {}
        Guard& operator=(Guard&&) = delete;
        ~Guard() { unlock(); }
        void unlock() {
            if (lock_) std::exchange(lock_, nullptr)->slot_.try_receive([](error_code) {});
        }

    private:
        AsyncLock* lock_;
    };

    asio::awaitable<Guard> lock() {
        auto send = slot_.async_send(error_code{}, use_tuple);
        co_await std::move(send);
        co_return Guard(this);
    }

private:
    asio::experimental::concurrent_channel<void(error_code)> slot_;
};

// ---------------------------------------------------------------- delivery

// The delivered packets of one connection, opened into buffers of its own and written to the device a batch at a
// time. Runs on the relay task, one call at a time.
class LanEngine::Delivery final : public DeliveredPackets {
public:
    Delivery(std::shared_ptr<LanEngine> engine, std::shared_ptr<LanSession> session)
        : engine_(std::move(engine)), session_(std::move(session)), slots_(std::make_unique<Slots>()) {}
    ~Delivery() override { flush(); }

    void deliver(std::uint8_t sender_octet, std::span<const std::uint8_t> sealed) override {
        if (sealed.size() - std::min(sealed.size(), kSealOverhead) > kPacketBufferCapacity) {
            // Larger than a slot (a WebSocket message may be): on its own, after those before it.
            flush();
            event::Packet packet{std::vector<std::uint8_t>(sealed.begin(), sealed.end()), sender_octet};
            engine_->handle_delivered(*session_, packet);
            return;
        }
        if (held_ == kDeviceBatch) flush();
        auto& slot = slots_->bytes[held_];
        if (const auto n = engine_->accept_delivered(*session_, sender_octet, sealed, slot))
            slots_->views[held_++] = std::span<const std::uint8_t>(slot.data(), *n);
    }

    void flush() override {
        if (held_ == 0) return;
        engine_->device_->write_many(std::span(slots_->views.data(), held_));
        held_ = 0;
    }

private:
    struct Slots {
        std::array<std::array<std::uint8_t, kPacketBufferCapacity>, kDeviceBatch> bytes;
        std::array<std::span<const std::uint8_t>, kDeviceBatch> views;
    };
    std::shared_ptr<LanEngine> engine_;
    std::shared_ptr<LanSession> session_;
    std::unique_ptr<Slots> slots_;  // made once per connection
    std::size_t held_ = 0;
};

// ---------------------------------------------------------------- engine

namespace {

asio::awaitable<Result<void>> start_device(std::shared_ptr<PacketDevice> device, std::uint8_t octet) {
    co_return device->start(octet);
}

// Sends a command, waiting for room; a closed or cancelled channel drops it.
asio::awaitable<void> send_command(CommandChannel& channel, RelayCommand command) {
    auto send = channel.async_send(error_code{}, std::move(command), use_tuple);
    co_await std::move(send);
}

// Runs the relay task, then tells the event task it is over. The command channel is closed and its waiting
// senders released, since nobody will read it again.
asio::awaitable<void> relay_task(RelayRunner runner, RelayParams params, std::shared_ptr<CommandChannel> commands,
                                 std::shared_ptr<EventChannel> events) {
    try {
        auto relay = runner(std::move(params), commands, events);
        co_await std::move(relay);
    } catch (const std::exception& e) {
        log_line(std::string("relay task failed: ") + e.what());
    }
    commands->close();
    commands->cancel();
    RelayEvent end = event::End{};
    auto send = events->async_send(error_code{}, std::move(end), use_tuple);
    co_await std::move(send);
}

}  // namespace

std::shared_ptr<LanEngine> LanEngine::create(std::shared_ptr<PacketDevice> device, asio::any_io_executor tasks,
                                             asio::any_io_executor blocking, Options options) {
    crypto_init();
    return std::shared_ptr<LanEngine>(
        new LanEngine(std::move(device), std::move(tasks), std::move(blocking), std::move(options)));
}

LanEngine::LanEngine(std::shared_ptr<PacketDevice> device, asio::any_io_executor tasks, asio::any_io_executor blocking,
                     Options options)
    : device_(std::move(device)),
      tasks_(std::move(tasks)),
      blocking_(blocking),
      options_(std::move(options)),
      notifier_(std::make_unique<Notifier>()),
      op_lock_(std::make_unique<AsyncLock>(tasks_)),
      sealed_buffers_(BufferPool::create(kSpareBuffers, kPacketBufferCapacity)) {}

LanEngine::~LanEngine() = default;

std::shared_ptr<LanSession> LanEngine::session() const {
    std::shared_lock lock(session_mutex_);
    return session_;
}

namespace {

Result<void> may_use(const LanSession& session, UserId caller) {
    if (caller != kRootUser && caller != session.owner) return Error(text::kOtherUsersLobby);
    return {};
}

}  // namespace

Result<void> LanEngine::may_change(UserId caller) const {
    auto current = session();
    return current ? may_use(*current, caller) : Result<void>();
}

bool LanEngine::left_by_owner(const LanSession& session, const HasControlConnection& present) const {
    const auto down = session.unconnected_for(Clock::now());
    return down && *down >= options_.replaceable_after && !(present && present(session.owner));
}

std::optional<UserId> LanEngine::session_owner() const {
    auto current = session();
    return current ? std::optional<UserId>(current->owner) : std::nullopt;
}

LanStatus LanEngine::status() const {
    LanStatus out;
    {
        std::lock_guard lock(status_mutex_);
        out = status_;
    }
    out.sent = sent_->load();
    out.received = received_.load();
    out.dropped = dropped_->load();
    return out;
}

template <class F>
void LanEngine::write_status_if_current(std::uint64_t generation, F&& write) {
    {
        std::lock_guard lock(status_mutex_);
        if (generation_.load() != generation) return;
        write(status_);
    }
    notifier_->bump();
}

asio::awaitable<Result<LanStatus>> LanEngine::connect(ConnectRequest req, UserId caller, HasControlConnection present) {
    auto self = shared_from_this();
    auto valid = validate_connect(req, options_.loopback_relays);
    if (!valid) co_return std::move(valid).error();
    const auto exec = co_await asio::this_coro::executor;
    const std::uint8_t octet = valid->own_octet;

    // Connects and disconnects run one at a time, so no session can be displaced without its Stop; the lock is
    // released before the wait for the relay's first answer.
    auto guard = co_await op_lock_->lock();
    auto current = session();
    // Another user's connection is neither renewed nor replaced, unless its owner has left it: its link has not
    // been up for a while and its owner's client is gone. It is then replaced, never renewed with this ticket.
    const bool own = !current || may_use(*current, caller);
    if (!own) {
        if (!left_by_owner(*current, present)) co_return Error(text::kOtherUsersLobby);
        const auto down = current->unconnected_for(Clock::now()).value_or(Clock::duration::zero());
        log_line("lobby " + std::to_string(current->lobby_id) + ": not connected for " +
                 std::to_string(std::chrono::duration_cast<std::chrono::seconds>(down).count()) +
                 " s and its owner's client is gone; another user replaces it");
    }

    // The same lobby and address only renews the ticket, unless the device needs setting up again.
    if (own && current && current->lobby_id == req.lobby_id && current->own_octet == octet && device_->healthy()) {
        current.reset();
        guard.unlock();
        auto renew = refresh(std::move(req.ticket), caller);
        co_return co_await std::move(renew);
    }
    current.reset();

    (void)co_await disconnect_locked();
    const std::uint64_t generation = ++generation_;
    {
        std::lock_guard lock(status_mutex_);
        status_.lobby_id = req.lobby_id;
        status_.address = req.address;
        status_.error.reset();
        status_.rtt_ms.reset();
        status_.transport.reset();
        status_.state = LanState::Connecting;
    }

    auto start = asio::co_spawn(blocking_, start_device(device_, octet), asio::use_awaitable);
    Result<void> started = co_await std::move(start);
    if (!started) {
        const std::string failure = text::kAdapterPrefix + started.error().full();
        log_line(failure);
        write_status_if_current(generation, [&](LanStatus& s) {
            s.state = LanState::Error;
            s.error = failure;
        });
        co_return status();
    }

    // The session's tasks and channels live on the engine's own executor: they outlast the request that made them.
    auto events = std::make_shared<EventChannel>(tasks_, kEventCapacity);
    auto commands = std::make_shared<CommandChannel>(tasks_, kCommandCapacity);
    auto fresh = std::make_shared<LanSession>(commands, generation, req.lobby_id, valid->key, octet, caller);

    RelayParams params{req.ticket,    req.relay, options_.relay_timing,
                       dropped_,      sent_,     std::make_shared<Delivery>(self, fresh),
                       fresh->forward};
    asio::co_spawn(tasks_, relay_task(options_.relay, std::move(params), commands, events), asio::detached);

    std::shared_ptr<LanSession> displaced;
    {
        std::unique_lock lock(session_mutex_);
        displaced = std::exchange(session_, fresh);
    }
    if (displaced) {
        auto stop = send_command(*displaced->commands, command::Stop{});
        co_await std::move(stop);
    }
    displaced.reset();

    log_line("lobby " + std::to_string(req.lobby_id) + " as " + req.address + ": connecting");
    asio::co_spawn(tasks_, run_relay_events(events, fresh, generation), asio::detached);
    fresh.reset();
    guard.unlock();

    // Subscribe before the first look at the status, so a change in between still wakes the wait.
    auto signal = notifier_->subscribe(exec);
    asio::steady_timer deadline(exec, options_.connect_wait);
    bool timed_out = false;
    while (!timed_out && status().state == LanState::Connecting) {
        auto either = signal->async_receive(use_tuple) || deadline.async_wait(use_tuple);
        auto which = co_await std::move(either);
        timed_out = which.index() == 1;
    }
    co_return status();
}

asio::awaitable<Result<LanStatus>> LanEngine::refresh(std::string ticket, UserId caller) {
    auto self = shared_from_this();
    if (!ticket_well_formed(ticket)) co_return Error(text::kMalformedTicket);
    auto current = session();
    if (!current) co_return Error(text::kNotConnected);
    if (auto allowed = may_use(*current, caller); !allowed) co_return std::move(allowed).error();
    // A closed channel drops the ticket: the connection is ending anyway.
    auto send = send_command(*current->commands, command::Ticket{std::move(ticket)});
    co_await std::move(send);
    co_return status();
}

asio::awaitable<LanStatus> LanEngine::disconnect() {
    auto self = shared_from_this();
    auto guard = co_await op_lock_->lock();
    co_return co_await disconnect_locked();
}

asio::awaitable<Result<LanStatus>> LanEngine::disconnect(UserId caller) {
    auto self = shared_from_this();
    auto guard = co_await op_lock_->lock();
    if (auto allowed = may_change(caller); !allowed) co_return std::move(allowed).error();
    co_return co_await disconnect_locked();
}

asio::awaitable<LanStatus> LanEngine::disconnect_locked() {
    std::shared_ptr<LanSession> ended;
    {
        std::unique_lock lock(session_mutex_);
        ended = std::exchange(session_, nullptr);
    }
    if (!ended) co_return status();
    log_line("lobby " + std::to_string(ended->lobby_id) + ": leaving");
    auto stop = send_command(*ended->commands, command::Stop{});
    co_await std::move(stop);
    ++generation_;
    {
        std::lock_guard lock(status_mutex_);
        status_ = LanStatus{};
    }
    // A connect still waiting for its outcome must see that the state left Connecting.
    notifier_->bump();
    ended.reset();
    co_return status();
}

// ---------------------------------------------------------------- event task

asio::awaitable<void> LanEngine::run_relay_events(std::shared_ptr<EventChannel> events,
                                                  std::shared_ptr<LanSession> session, std::uint64_t generation) {
    auto self = shared_from_this();
    for (;;) {
        auto [ec, ev] = co_await events->async_receive(use_tuple);
        if (ec || std::holds_alternative<event::End>(ev)) break;

        if (auto* up = std::get_if<event::Up>(&ev)) {
            session->link_up();
            log_line("relay up over " + std::string(transport_name(up->transport)) + " as ." +
                     std::to_string(up->octet));
            write_status_if_current(generation, [&](LanStatus& s) {
                s.state = LanState::Connected;
                s.transport = up->transport;
                s.error.reset();
            });
        } else if (auto* packet = std::get_if<event::Packet>(&ev)) {
            handle_delivered(*session, *packet);
        } else if (auto* rtt = std::get_if<event::Rtt>(&ev)) {
            write_status_if_current(generation, [&](LanStatus& s) { s.rtt_ms = rtt->ms; });
        } else if (auto* down = std::get_if<event::Down>(&ev)) {
            session->link_down(Clock::now());
            log_line("relay down: " + down->reason);
            write_status_if_current(generation, [&](LanStatus& s) {
                s.state = LanState::Reconnecting;
                s.error = text::kUnreachablePrefix + down->reason;
            });
        } else if (auto* refused = std::get_if<event::Refused>(&ev)) {
            const std::string word(frame::refusal_word(refused->code));
            log_line("relay refused the ticket: " + word);
            write_status_if_current(generation, [&](LanStatus& s) {
                s.state = LanState::Error;
                s.error = word;
            });
            std::shared_ptr<LanSession> removed;
            {
                std::unique_lock lock(session_mutex_);
                if (session_ && session_->generation == generation) removed = std::exchange(session_, nullptr);
            }
        }
    }
    // No relay task runs for the session any more: its link is down for good.
    session->link_down(Clock::now());
}

}  // namespace varkolin::lan
