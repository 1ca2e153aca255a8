/*
 * Runs the live event feed. start_live_feed and stop_live_feed replace or drop the single FeedTask
 * under Live::task_mutex and raise Live::generation, and a task acts only while its generation is
 * current. Each FeedTask coroutine gets the token, opens the event stream and forwards every
 * parsed summary to the windows. It awaits the host's alert when the latest unread time advances
 * while the main window is not in the foreground. After every attempt it reports the feed
 * disconnected and waits: the wait doubles from first_wait up to longest_wait, and is
 * rejected_wait after a 401 or 403.
 */
#include "live.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <varkolin/service_host.hpp>
#include "config.hpp"
#include "https_get.hpp"
#include "tls.hpp"

namespace varkolin::desktop {

using json = nlohmann::ordered_json;
namespace net = boost::asio;

json Live::snapshot() {
    // The flag is read before the summary lock is taken, so the two values may come from slightly
    // different moments.
    const bool is_connected = connected.load();
    std::optional<json> copy;
    {
        std::lock_guard lock(summary_mutex);
        copy = summary;
    }
    json out;
    out["connected"] = is_connected;
    out["summary"] = copy ? std::move(*copy) : json(nullptr);
    return out;
}

LiveFeedSettings LiveFeedSettings::production() {
    LiveFeedSettings s;
    s.host = std::string(service_host());
    s.ca_file = trusted_ca_file();
    return s;
}

// ---- the task ----

void set_live_connected(LiveHost& host, bool value, std::uint64_t generation) {
    // exchange returns the old value, so only a real change emits; repeated calls with false stay
    // quiet.
    if (host.live().connected.exchange(value) != value) host.emit_live("live://status", json(value), generation);
}

class FeedTask : public std::enable_shared_from_this<FeedTask> {
public:
    FeedTask(LiveHost& host, std::uint64_t generation)
        : host_(host), generation_(generation), settings_(host.feed_settings()), timer_(host.runtime()) {}

    void start() {
        // The cancellation reaches every operation the task awaits, the alert's included.
        net::co_spawn(
            host_.runtime(), [self = shared_from_this()]() { return self->run(); },
            net::bind_cancellation_slot(cancel_.slot(), net::detached));
    }

    // From any thread: nothing of this task takes effect any more; whatever it awaits (its own waits and I/O, or
    // the alert's) ends at once.
    void abort() {
        aborted_ = true;
        // aborted_ is set first so every step that wakes sees it; the signal is emitted on the
        // timer's executor, the one thread that touches cancel_.
        net::post(timer_.get_executor(),
                  [self = shared_from_this()] { self->cancel_.emit(net::cancellation_type::terminal); });
    }

private:
    enum class Outcome { TransportError, Rejected, Other };

    // Runs `f` under the task lock only while this task's generation is current.
    template <class F>
    bool if_current(F&& f) {
        std::lock_guard lock(host_.live().task_mutex);
        // Start and stop abort the old task under this same lock, so an aborted task cannot emit
        // once its replacement has been started.
        if (aborted_ || host_.live().generation != generation_) return false;
        f();
        return true;
    }

    net::awaitable<void> run() {
        // A cancelled operation reports operation_aborted like any failure; the steps check `aborted_` after it.
        co_await net::this_coro::throw_if_cancelled(false);
        auto client = HttpsClient::make(settings_.ca_file);
        if (!client) co_return;  // no client, no feed
        auto backoff = settings_.first_wait;
        LastUnread last;
        while (!aborted_) {
            auto token = co_await host_.session_token();
            // A token error, or no stored token, ends the task without retrying.
            if (!token || !*token || aborted_) co_return;
            const Outcome outcome = co_await attempt(*client, **token, backoff, last);
            // The feed is reported disconnected after every attempt, whatever its outcome; a task
            // that is no longer current ends here.
            if (!if_current([&] { set_live_connected(host_, false, generation_); })) co_return;
            if (outcome == Outcome::Rejected) backoff = settings_.rejected_wait;
            timer_.expires_after(backoff);
            // as_tuple keeps a cancelled wait from throwing; aborted_ is checked right after
            // instead.
            co_await timer_.async_wait(net::as_tuple(net::use_awaitable));
            if (aborted_) co_return;
            // With the defaults the waits run 3, 6, 12, 24, 48 and then 60 s, since 96 s is capped
            // at 60; a rejected attempt waits 60 s.
            backoff = std::min(backoff * 2, settings_.longest_wait);
        }
    }

    net::awaitable<Outcome> attempt(const HttpsClient& client, const SecretText& token,
                                    std::chrono::milliseconds& backoff, LastUnread& last) {
        HttpsGet get;
        get.host = settings_.host;
        get.target = "/api/app/events";
        get.accept = "text/event-stream";
        get.user_agent = app_user_agent();
        get.bearer = &token;
        get.step_limit = settings_.read_limit;
        auto response = co_await client.get(get, aborted_);
        if (!response) co_return Outcome::TransportError;
        const unsigned status = response->status();
        if (status == 401 || status == 403) co_return Outcome::Rejected;
        if (status < 200 || status > 299) co_return Outcome::Other;

        if (!if_current([&] { set_live_connected(host_, true, generation_); })) co_return Outcome::Other;
        // A stream that opened resets the wait, so a dropped healthy stream is retried after
        // first_wait.
        backoff = settings_.first_wait;
        EventStreamCutter cutter(settings_.buffer_limit);
        std::array<char, 8192> chunk;
        while (!response->done()) {
            auto got = co_await response->read_some(chunk, aborted_);
            if (!got) co_return Outcome::TransportError;
            for (auto& block : cutter.append(std::string_view(chunk.data(), *got))) {
                if (!co_await handle_block(block, token, last)) co_return Outcome::Other;
            }
            // A stream holding more than buffer_limit bytes without an event boundary is dropped
            // and opened anew.
            if (cutter.overflowed()) co_return Outcome::TransportError;
        }
        // The server closed the stream.
        co_return Outcome::Other;
    }

    // One event block; false once this task may no longer act.
    net::awaitable<bool> handle_block(const std::string& block, const SecretText& token, LastUnread& last) {
        auto value = parse_summary_block(block);
        // A block that yields no summary is skipped and the stream goes on.
        if (!value) co_return true;
        std::optional<std::string> now;
        if (value->is_object()) {
            auto it = value->find("latestUnreadAt");
            // A missing or non-string latestUnreadAt leaves `now` empty.
            if (it != value->end() && it->is_string()) now = it->get<std::string>();
        }
        const bool current = if_current([&] {
            {
                std::lock_guard lock(host_.live().summary_mutex);
                // The summary is stored and emitted under the same current-generation check, so a
                // stale task changes neither.
                host_.live().summary = *value;
            }
            host_.emit_live("live://summary", std::move(*value), generation_);
        });
        if (!current) co_return false;
        // `last` always takes the new value, alert or not; the previous value becomes the alert's
        // threshold.
        const LastUnread before = std::exchange(last, LastUnread{true, now});
        if (unread_advanced(before, now) && !host_.main_window_in_foreground()) {
            if (aborted_) co_return false;
            // The feed awaits the alert, so no further blocks are read until the alert ends.
            co_await host_.alert_new_notification(token, before.value, aborted_);
        }
        co_return !aborted_;
    }

    LiveHost& host_;
    const std::uint64_t generation_;
    const LiveFeedSettings settings_;
    std::atomic<bool> aborted_{false};
    // Touched only on the run time's thread.
    net::steady_timer timer_;
    net::cancellation_signal cancel_;
};

void start_live_feed(LiveHost& host) {
    Live& live = host.live();
    std::lock_guard lock(live.task_mutex);
    // The old task is aborted before the generation rises; its later emits fall to emit_live's
    // generation check.
    if (live.task) live.task->abort();
    ++live.generation;
    live.task = std::make_shared<FeedTask>(host, live.generation);
    live.task->start();
}

void stop_live_feed(LiveHost& host) {
    Live& live = host.live();
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(live.task_mutex);
        if (live.task) live.task->abort();
        live.task.reset();
        // The new generation is kept for the disconnected status sent below.
        generation = ++live.generation;
    }
    {
        std::lock_guard summary_lock(live.summary_mutex);
        live.summary.reset();
    }
    // Without the task lock: on the main thread the event is delivered at once, and delivery takes that lock.
    set_live_connected(host, false, generation);
}

}  // namespace varkolin::desktop
