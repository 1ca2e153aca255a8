/*
 * Keeps a live HTTPS event stream from the service open and publishes its summary events to the
 * host. FeedTask retries with a growing wait, and EventStreamCutter cuts the body into
 * blank-line-separated blocks. parse_summary_block turns a "summary" block into JSON, and
 * unread_advanced decides when a newer unread item should trigger an alert. Every publication runs
 * under `task_mutex` and only while the task's generation equals `Live::generation`.
 * start_live_feed and stop_live_feed advance that generation, so a replaced task's late results
 * are dropped.
 */
#include "live.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "config.hpp"
#include "tls.hpp"
#include <varkolin/service_host.hpp>

namespace varkolin::desktop {

using json = nlohmann::ordered_json;
namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

// The summary is copied under its lock and moved into the result after the lock is released.
json Live::snapshot() {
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

// Production settings take the service host and the trusted CA file; the other fields keep their
// defaults.
LiveFeedSettings LiveFeedSettings::production() {
    LiveFeedSettings s;
    s.host = std::string(service_host());
    s.ca_file = trusted_ca_file();
    return s;
}

// ---- stream rules ----

std::vector<std::string> EventStreamCutter::append(std::string_view piece) {
    // Normalises line ends and returns every complete block, without its blank line. An unfinished
    // tail is kept for the next piece. Once the kept tail exceeds `limit_`, the cutter is
    // overflowed for good and returns nothing more.
    std::vector<std::string> blocks;
    if (overflowed_) return blocks;
    // The stream's three line ends (CR LF, LF, CR) all become LF, so a blank line is always a pair of LFs. A CR
    // at a piece's end may be the first half of a CR LF: the LF that opens the next piece is then dropped.
    for (const char c : piece) {
        // `after_cr_` carries across calls, so a CR LF split between two pieces still becomes a
        // single LF.
        const bool second_half = after_cr_ && c == '\n';
        after_cr_ = c == '\r';
        if (!second_half) buffer_.push_back(after_cr_ ? '\n' : c);
    }
    std::size_t start = 0;
    while (true) {
        // A pair may straddle the previous piece's end: search from one byte before the unsearched part.
        const std::size_t from = std::max(start, scanned_ > 0 ? scanned_ - 1 : 0);
        const std::size_t pair = buffer_.find("\n\n", from);
        if (pair == std::string::npos) break;
        blocks.emplace_back(buffer_, start, pair - start);
        start = pair + 2;
        scanned_ = start;
    }
    // Blocks already returned are dropped from the buffer; only the unfinished tail is kept and
    // counted against the limit.
    buffer_.erase(0, start);
    scanned_ = buffer_.size();
    // The limit is checked after cutting, so a large piece made only of complete blocks does not
    // overflow.
    if (buffer_.size() > limit_) {
        overflowed_ = true;
        buffer_.clear();
        buffer_.shrink_to_fit();
        scanned_ = 0;
    }
    return blocks;
}

namespace {

// Decodes one UTF-8 character of valid text at s[i]; its code point and length.
std::pair<char32_t, std::size_t> decode(std::string_view s, std::size_t i) {
    // The caller must pass valid text; a sequence cut short at the end stops the loop early and
    // still reports the length taken from the lead byte.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return {c, 1};
    // The lead byte alone gives the length: F0 and above means 4, E0 and above means 3, and
    // otherwise 2.
    const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    char32_t cp = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return {cp, n};
}

// Unicode's White_Space property.
bool is_space(char32_t c) {
    // The ranges cover tab to carriage return, the plain space, next-line, no-break space and the
    // Unicode spaces and separators.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Removes leading Unicode white space by decoding one character at a time, which keeps multi-byte
// spaces such as U+3000 whole.
std::string_view trim_start(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto [cp, n] = decode(s, i);
        if (!is_space(cp)) break;
        i += n;
    }
    return s.substr(i);
}

// Trailing spaces are found by a forward walk, since a multi-byte character cannot be decoded from
// its last byte.
std::string_view trim(std::string_view s) {
    s = trim_start(s);
    // Walk forward, remembering where the last non-space character ends.
    std::size_t end = 0;
    for (std::size_t i = 0; i < s.size();) {
        auto [cp, n] = decode(s, i);
        i += n;
        if (!is_space(cp)) end = i;
    }
    return s.substr(0, end);
}

// Strict UTF-8 check: lead bytes C0, C1 and F5 to FF are refused, as are stray continuation bytes,
// truncated sequences, overlong forms, surrogates and values above U+10FFFF.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n;
        char32_t min;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 2, min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 3, min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4, min = 0x10000;
        } else {
            return false;
        }
        // A sequence running past the end fails before any of its bytes are read.
        if (i + n > s.size()) return false;
        char32_t cp = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
        for (std::size_t k = 1; k < n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Catches overlong forms the lead byte cannot show, e.g. E0 80 80 decodes to 0, which is
        // below 0x800.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

// Summaries are shallow; deeper nesting is refused rather than parsed.
constexpr int max_json_depth = 64;

}  // namespace

// Reads one event block and gives its JSON only if the event is "summary" and at least one data
// line is present. The event defaults to "message", and the whole block must be valid UTF-8.
std::optional<json> parse_summary_block(std::string_view block) {
    if (!valid_utf8(block)) return std::nullopt;
    std::string_view event = "message";
    std::vector<std::string_view> data;
    std::size_t pos = 0;
    // `<=` lets an empty block, or a final line with no LF after it, still be read once.
    while (pos <= block.size()) {
        const std::size_t nl = block.find('\n', pos);
        std::string_view line = block.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        // The event name is trimmed on both sides, so "event:  summary " still counts.
        if (line.starts_with("event:")) {
            event = trim(line.substr(6));
        } else if (line.starts_with("data:")) {
            // Leading white space after "data:" is dropped from each data line; the lines are then
            // joined with LF, as in "data: [1," followed by "data: 2]" giving "[1,\n2]".
            data.push_back(trim_start(line.substr(5)));
        }
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    if (event != "summary" || data.empty()) return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i > 0) text += '\n';
        text += data[i];
    }
    bool too_deep = false;
    // The callback refuses any depth of 64 or more. Parsing runs with exceptions off, so malformed
    // or too-deep text comes back discarded instead of throwing.
    json value = json::parse(
        text,
        [&](int depth, json::parse_event_t, json&) {
            if (depth >= max_json_depth) too_deep = true;
            return !too_deep;
        },
        false);
    if (value.is_discarded() || too_deep) return std::nullopt;
    return value;
}

// The first summary a task sees only records a baseline (`seen` is false), so it never alerts.
// After that, any unread time alerts when none was known before, and otherwise only one that sorts
// later byte by byte does. A summary with no unread time never alerts.
bool unread_advanced(const LastUnread& before, const std::optional<std::string>& now) {
    if (!before.seen || !now) return false;
    // std::string compares through char_traits<char>, which orders bytes as unsigned values.
    return !before.value || *now > *before.value;
}

// The text after the last colon is taken as the port only if it is all digits. "host:8443" splits
// into "host" and "8443", while "host:" and "host:abc" keep the whole text, with port 443.
std::pair<std::string, std::string> split_service_host(const std::string& host) {
    const auto colon = host.rfind(':');
    if (colon != std::string::npos && colon + 1 < host.size() &&
        std::all_of(host.begin() + static_cast<std::ptrdiff_t>(colon) + 1, host.end(),
                    [](char c) { return c >= '0' && c <= '9'; }))
        return {host.substr(0, colon), host.substr(colon + 1)};
    return {host, "443"};
}

// ---- the task ----

void set_live_connected(LiveHost& host, bool value, std::uint64_t generation) {
    // `exchange` returns the old value, so the status event is sent only when the flag actually
    // changes.
    if (host.live().connected.exchange(value) != value) host.emit_live("live://status", json(value), generation);
}

// One connection loop for one generation. It is shared-owned so that queued work and the coroutine
// keep it alive after start_live_feed drops it. `aborted_` is the only state written from other
// threads; the timer and `stream_` are used only on the run time's thread.
class FeedTask : public std::enable_shared_from_this<FeedTask> {
public:
    FeedTask(LiveHost& host, std::uint64_t generation)
        : host_(host), generation_(generation), settings_(host.feed_settings()), timer_(host.runtime()) {}

    // start must come after make_shared, because shared_from_this needs an owning shared_ptr.
    void start() {
        net::co_spawn(host_.runtime(), [self = shared_from_this()]() { return self->run(); }, net::detached);
    }

    // From any thread: nothing of this task takes effect any more; its waits end at once.
    void abort() {
        aborted_ = true;
        // The cancel is posted because the timer and stream are not thread-safe; a stream that is
        // gone by then leaves `stream_` null, and only the timer is cancelled.
        net::post(timer_.get_executor(), [self = shared_from_this()] {
            self->timer_.cancel();
            if (self->stream_ != nullptr) beast::get_lowest_layer(*self->stream_).cancel();
        });
    }

private:
    using Stream = beast::ssl_stream<beast::tcp_stream>;
    enum class Outcome { transport_error, rejected, other };

    // Runs `f` under the task lock only while this task's generation is current.
    template <class F>
    bool if_current(F&& f) {
        // Holding `task_mutex` while checking the generation means start_live_feed or
        // stop_live_feed cannot move on between the check and `f`.
        std::lock_guard lock(host_.live().task_mutex);
        if (aborted_ || host_.live().generation != generation_) return false;
        f();
        return true;
    }

    // Loops: get a token, make one attempt, mark the feed disconnected, wait, then double the
    // wait. A missing token, an abort or a lost generation ends the task.
    net::awaitable<void> run() {
        boost::system::error_code ec;
        auto tls = verified_client_context(settings_.ca_file, ec);
        if (ec) co_return;  // no client, no feed
        // With a `first_wait` of 1 s and a `longest_wait` of 8 s, failures wait 1, 2, 4, 8, 8 s; a
        // stream that reaches a 2xx status puts the wait back to 1 s.
        auto backoff = settings_.first_wait;
        LastUnread last;
        while (!aborted_) {
            auto token = co_await host_.session_token();
            if (!token || !*token || aborted_) co_return;
            const Outcome outcome = co_await attempt(tls, **token, backoff, last);
            // The disconnected status is also published after a successful stream ends; if the
            // generation has moved on, the task stops without publishing.
            if (!if_current([&] { set_live_connected(host_, false, generation_); })) co_return;
            // After a 401 or 403, the wait is always `rejected_wait`, whatever it had grown to.
            if (outcome == Outcome::rejected) backoff = settings_.rejected_wait;
            timer_.expires_after(backoff);
            co_await timer_.async_wait(net::as_tuple(net::use_awaitable));
            if (aborted_) co_return;
            backoff = std::min(backoff * 2, settings_.longest_wait);
        }
    }

    // One connection. It returns `rejected` for 401 or 403, `other` for any other non-2xx status,
    // a finished body or a lost generation, and `transport_error` for network, timeout or overflow
    // failures. `backoff` is reset through its reference once the stream is accepted.
    net::awaitable<Outcome> attempt(ssl::context& tls, const SecretText& token, std::chrono::milliseconds& backoff,
                                    LastUnread& last) {
        const auto [name, port] = split_service_host(settings_.host);
        auto ex = co_await net::this_coro::executor;
        Stream stream(ex, tls);
        // `stream_` lets abort() cancel this attempt's socket; the Forget guard clears it on every
        // exit from the coroutine.
        stream_ = &stream;
        struct Forget {
            Stream*& slot;
            ~Forget() { slot = nullptr; }
        } forget{stream_};
        auto& tcp_layer = beast::get_lowest_layer(stream);

        if (!expect_host(stream, name)) co_return Outcome::transport_error;

        tcp::resolver resolver(ex);
        auto [rec, endpoints] = co_await resolver.async_resolve(name, port, net::as_tuple(net::use_awaitable));
        if (rec || aborted_) co_return Outcome::transport_error;
        tcp_layer.expires_after(settings_.read_limit);
        auto [cec, ep] = co_await tcp_layer.async_connect(endpoints, net::as_tuple(net::use_awaitable));
        if (cec || aborted_) co_return Outcome::transport_error;
        tcp_layer.expires_after(settings_.read_limit);
        auto [hec] = co_await stream.async_handshake(ssl::stream_base::client, net::as_tuple(net::use_awaitable));
        if (hec || aborted_) co_return Outcome::transport_error;

        // The event stream is requested with Accept "text/event-stream" and the same token
        // handling as the list fetch.
        http::request<http::empty_body> req{http::verb::get, "/api/app/events", 11};
        req.set(http::field::host, settings_.host);
        req.set(http::field::user_agent, "Varkolin-App/" + std::string(app_version));
        req.set(http::field::accept, "text/event-stream");
        std::string bearer = "Bearer ";
        bearer += token.view();
        req.set(http::field::authorization, bearer);
        wipe(bearer);
        tcp_layer.expires_after(settings_.read_limit);
        auto [wec, wn] = co_await http::async_write(stream, req, net::as_tuple(net::use_awaitable));
        // The request's copy of the header goes with it; wipe what it held.
        if (auto it = req.find(http::field::authorization); it != req.end()) {
            auto v = it->value();
            sodium_memzero(const_cast<char*>(v.data()), v.size());
        }
        if (wec || aborted_) co_return Outcome::transport_error;

        beast::flat_buffer buffer;
        http::response_parser<http::buffer_body> parser;
        // No body limit: the stream is meant to stay open; memory is bounded by the fixed chunk
        // and the cutter's limit.
        parser.body_limit(boost::none);
        tcp_layer.expires_after(settings_.read_limit);
        auto [rhec, rhn] = co_await http::async_read_header(stream, buffer, parser, net::as_tuple(net::use_awaitable));
        if (rhec || aborted_) co_return Outcome::transport_error;
        const unsigned status = parser.get().result_int();
        // A rejected token is told apart so that run() can wait `rejected_wait` before asking for
        // a token again.
        if (status == 401 || status == 403) co_return Outcome::rejected;
        if (status < 200 || status > 299) co_return Outcome::other;

        // Connected is published only while the generation is current; otherwise the attempt
        // stops.
        if (!if_current([&] { set_live_connected(host_, true, generation_); })) co_return Outcome::other;
        backoff = settings_.first_wait;
        EventStreamCutter cutter(settings_.buffer_limit);
        std::array<char, 8192> chunk;
        while (!parser.is_done()) {
            // The buffer body writes into `chunk` on each read; the parser counts `size` down by
            // the bytes it stored.
            parser.get().body().data = chunk.data();
            parser.get().body().size = chunk.size();
            tcp_layer.expires_after(settings_.read_limit);
            auto [bec, bn] = co_await http::async_read_some(stream, buffer, parser, net::as_tuple(net::use_awaitable));
            // `need_buffer` only means the chunk is full, which is normal here.
            if (bec == http::error::need_buffer) bec = {};
            if (bec || aborted_) co_return Outcome::transport_error;
            // The bytes stored in this read equal the chunk size minus what is left.
            const std::size_t got = chunk.size() - parser.get().body().size;
            for (auto& block : cutter.append(std::string_view(chunk.data(), got))) {
                if (!co_await handle_block(block, token, last)) co_return Outcome::other;
            }
            // An overflowing event is treated as a broken connection, which leads to a new attempt
            // after the wait.
            if (cutter.overflowed()) co_return Outcome::transport_error;
        }
        // The server ended the body; run() treats it like any other end and reconnects after the
        // wait.
        co_return Outcome::other;
    }

    // One event block; false once this task may no longer act.
    net::awaitable<bool> handle_block(const std::string& block, const SecretText& token, LastUnread& last) {
        // A block that is not a valid summary is skipped and the stream goes on.
        auto value = parse_summary_block(block);
        if (!value) co_return true;
        std::optional<std::string> now;
        // Only a string "latestUnreadAt" counts; a missing field or one of another type counts as
        // no unread time.
        if (value->is_object()) {
            auto it = value->find("latestUnreadAt");
            if (it != value->end() && it->is_string()) now = it->get<std::string>();
        }
        const bool current = if_current([&] {
            {
                std::lock_guard lock(host_.live().summary_mutex);
                host_.live().summary = *value;
            }
            host_.emit_live("live://summary", std::move(*value), generation_);
        });
        if (!current) co_return false;
        // `last` is updated before the alert is awaited, so a summary that arrives during the
        // alert compares against this one.
        const LastUnread before = std::exchange(last, LastUnread{true, now});
        // The alert waits on the network. It runs only while the main window is not in the
        // foreground, and it gets the previous unread time as its threshold.
        if (unread_advanced(before, now) && !host_.main_window_in_foreground()) {
            if (aborted_) co_return false;
            co_await host_.alert_new_notification(token, before.value, aborted_);
        }
        co_return !aborted_;
    }

    LiveHost& host_;
    const std::uint64_t generation_;
    const LiveFeedSettings settings_;
    // Set once by abort() from any thread; every wait in the task checks it afterwards.
    std::atomic<bool> aborted_{false};
    // Touched only on the run time's thread.
    net::steady_timer timer_;
    // Non-null only while attempt() runs; it points at that coroutine's local stream.
    Stream* stream_ = nullptr;
};

// Replaces any running task. The old one is aborted and the generation bumped under `task_mutex`,
// so the old task's later if_current checks fail.
void start_live_feed(LiveHost& host) {
    Live& live = host.live();
    std::lock_guard lock(live.task_mutex);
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
        // The bumped generation is also passed to the final status event, so it counts as current
        // even though no task holds it.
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
