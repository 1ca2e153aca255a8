/*
 * Manages the LAN systemd service from the client and talks to it over its local socket. It asks
 * systemctl for the unit's state, reads the installed and bundled program versions, and starts the
 * unit or installs it through pkexec. It also sends one JSON line per request over the Unix
 * socket, after checking that the peer is the service's uid. Commands other than "connect" are
 * never allowed to start the unit. lan_probe measures relay round trips with UDP probe frames and
 * reports the median.
 */
#include "lan.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <glib.h>
#include <varkolin/frame.hpp>
#include <varkolin/service_host.hpp>

#include "pool.hpp"
#include "process.hpp"

namespace varkolin::desktop {

using json = nlohmann::ordered_json;
namespace net = boost::asio;
using namespace net::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

namespace {

// The player-facing texts.
constexpr const char* text_not_installed = "not_installed";
// The translated messages below are shown to the player; several end in a separator because error
// detail is appended to them.
constexpr const char* text_cancelled = "cancelled";
constexpr const char* text_start_failed = "سرویس LAN روشن نشد: ";
constexpr const char* text_start_timeout = "سرویس LAN بهموقع روشن نشد.";
constexpr const char* text_no_bundled = "فایل سرویس LAN کنار برنامه پیدا نشد؛ اپ رو دوباره نصب کن.";
constexpr const char* text_install_not_started = "نصب شروع نشد: ";
constexpr const char* text_install_failed = "نصب سرویس LAN ناموفق بود (جزئیات: /var/log/varkolin/lan.log).";
constexpr const char* text_no_connection = "به سرویس LAN وصل نشد: ";
constexpr const char* text_no_reply = "سرویس LAN جواب نداد.";
constexpr const char* text_not_utf8 = "stream did not contain valid UTF-8";

// Replies are small; a line past this is no reply of the service.
constexpr std::size_t max_reply_bytes = 1024 * 1024;

// Gives the system message followed by the number, e.g. code 2 becomes the text for 2 followed by
// " (os error 2)".
std::string os_error_text(int code) { return std::strerror(code) + std::string(" (os error ") + std::to_string(code) + ")"; }

// The unit as systemd reports it.
struct UnitState {
    // Set only when systemctl reports LoadState=loaded; an unknown unit stays unloaded.
    bool loaded = false;
    std::string active;  // active, reloading, inactive, failed, activating, deactivating
    // A unit that is activating or deactivating counts as neither running nor stopped.
    bool running() const { return loaded && (active == "active" || active == "reloading"); }
    bool stopped() const { return loaded && (active == "inactive" || active == "failed"); }
};

// Runs `systemctl show` for the two properties and scans its output line by line. A non-zero exit
// gives none, which callers treat like an uninstalled unit; `start_wait` also bounds this one
// query.
std::optional<UnitState> query_unit(const LanSettings& s) {
    auto r = run_program({s.systemctl.string(), "show", "--property=LoadState,ActiveState", "--", s.unit},
                         s.start_wait);
    if (r.exit_code != 0) return std::nullopt;
    UnitState state;
    std::size_t pos = 0;
    while (pos < r.output.size()) {
        const std::size_t nl = r.output.find('\n', pos);
        const std::string line = r.output.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (line == "LoadState=loaded") state.loaded = true;
        // 12 is the length of "ActiveState=", so the value after the equals sign is kept.
        if (line.starts_with("ActiveState=")) state.active = line.substr(12);
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    return state;
}

// The answer given for a non-connect command while the unit is not running: ok, with the state
// "idle".
json idle_reply() {
    json status;
    status["state"] = "idle";
    json reply;
    reply["ok"] = true;
    reply["status"] = std::move(status);
    return reply;
}

}  // namespace

// Finds the running program's own path through /proc; if that link cannot be read, the settings
// keep their defaults.
LanSettings LanSettings::production() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? LanSettings{} : beside(exe);
}

LanSettings LanSettings::beside(const std::filesystem::path& client) {
    LanSettings s;
    // The bundled service program is expected in the client's own directory.
    s.bundled = client.parent_path() / "varkolin-lan";
    return s;
}

std::optional<std::string> service_program_version(const std::filesystem::path& program,
                                                   std::chrono::milliseconds limit) {
    auto r = run_program({program.string(), "version"}, limit);
    // A program that cannot be started or exits non-zero has no version, which shows up as null in
    // the status.
    if (r.spawn_error != 0 || r.exit_code != 0) return std::nullopt;
    // Invalid UTF-8 in the output is replaced rather than refused, so the version text is always
    // valid before it is trimmed.
    gchar* valid = g_utf8_make_valid(r.output.data(), static_cast<gssize>(r.output.size()));
    std::string text(valid);
    g_free(valid);
    return trim_ascii_space(std::move(text));
}

json read_lan_setup_status(const LanSettings& s) {
    const auto unit = query_unit(s);
    // `installed` needs a loaded unit; `running` needs both.
    const bool installed = unit && unit->loaded;
    const bool running = installed && unit->running();
    std::optional<std::string> bundled;
    std::error_code ec;
    if (!s.bundled.empty() && std::filesystem::exists(s.bundled, ec)) bundled = service_program_version(s.bundled, s.version_wait);
    std::optional<std::string> installed_version;
    // The installed version is read from `s.installed` only when the unit is loaded, and never
    // from the unit itself.
    if (installed) installed_version = service_program_version(s.installed, s.version_wait);
    json out;
    out["supported"] = true;
    out["installed"] = installed;
    out["running"] = running;
    out["bundledVersion"] = bundled ? json(*bundled) : json(nullptr);
    out["installedVersion"] = installed_version ? json(*installed_version) : json(nullptr);
    // An update is needed only when both versions are known and differ; a missing version on
    // either side never asks for one.
    out["needsUpdate"] = bundled && installed_version && *bundled != *installed_version;
    return out;
}

bool lan_service_running(const LanSettings& s) {
    auto unit = query_unit(s);
    return unit && unit->running();
}

// Checks the unit, starts it only if it is stopped, and then polls until it runs or `start_wait`
// has passed. A unit that is activating is not started again and is only waited for.
Result<void> ensure_lan_service_running(const LanSettings& s) {
    auto unit = query_unit(s);
    if (!unit || !unit->loaded) return Error(text_not_installed);
    if (unit->running()) return {};
    unit = query_unit(s);
    if (unit && unit->stopped()) {
        // `--no-block` returns as soon as the start job is queued; the loop below waits for the
        // state to become running.
        auto r = run_program({s.systemctl.string(), "start", "--no-block", "--", s.unit}, s.start_wait, Stderr::keep);
        if (r.spawn_error != 0) return Error(text_start_failed + os_error_text(r.spawn_error));
        if (r.exit_code != 0) {
            std::string detail = trim_ascii_space(r.output);
            if (!detail.empty()) detail += " ";
            // systemctl's stderr is kept, so its trimmed message comes before the exit code in the
            // error text.
            return Error(text_start_failed + detail + "(systemctl exit " + std::to_string(r.exit_code) + ")");
        }
    }
    // The deadline counts from after the start call, so the whole call can take up to about twice
    // `start_wait` plus the queries.
    const auto deadline = Clock::now() + s.start_wait;
    while (true) {
        if (Clock::now() >= deadline) return Error(text_start_timeout);
        unit = query_unit(s);
        if (unit && unit->running()) return {};
        std::this_thread::sleep_for(s.poll);
    }
}

// Runs the bundled program's "install" under pkexec and maps each outcome to an error text;
// setting `cancel` ends the prompt with "cancelled".
Result<void> install_lan_service(const LanSettings& s, const std::atomic<bool>* cancel) {
    std::error_code ec;
    if (s.bundled.empty() || !std::filesystem::exists(s.bundled, ec)) return Error(text_no_bundled);
    // No time limit: the prompt waits for the player.
    auto r = run_program({s.pkexec.string(), s.bundled.string(), "install"}, std::chrono::milliseconds(0),
                         Stderr::discard, cancel);
    if (r.cancelled) return Error(text_cancelled);
    if (r.spawn_error != 0) return Error(text_install_not_started + os_error_text(r.spawn_error));
    // pkexec: 126 when the prompt was dismissed, 127 when not authorised or the prompt could not be shown.
    if (r.exit_code == 126) return Error(text_cancelled);
    if (r.exit_code == 127) return Error(std::string(text_install_not_started) + "pkexec refused (exit 127)");
    // Any other non-zero exit is reported as a failed install with the log hint, without the exit
    // code.
    if (r.exit_code != 0) return Error(text_install_failed);
    return {};
}

// Opens the service socket, retrying a missing, refusing or busy socket every `poll` until
// `open_retry` has passed. It then checks the peer's uid, writes the request as one line and reads
// one line back within `reply_wait`.
net::awaitable<Result<json>> pipe_request(json request, const LanSettings& s) {
    auto ex = co_await net::this_coro::executor;
    const auto deadline = Clock::now() + s.open_retry;
    net::local::stream_protocol::socket sock(ex);
    net::steady_timer timer(ex);
    while (true) {
        // Each try uses a fresh socket, so a failed connect does not leave a used socket behind.
        sock = net::local::stream_protocol::socket(ex);
        auto [ec] = co_await sock.async_connect(net::local::stream_protocol::endpoint(s.socket_path),
                                                net::as_tuple(net::use_awaitable));
        if (!ec) break;
        const int code = ec.value();
        // Absent (not started yet) or busy: try again until the deadline.
        const bool again = code == ENOENT || code == ECONNREFUSED || code == EAGAIN;
        if (!again || Clock::now() >= deadline) co_return Error(text_no_connection + os_error_text(code));
        timer.expires_after(s.poll);
        co_await timer.async_wait(net::as_tuple(net::use_awaitable));
    }

    // Tickets and keys go only to the service itself: the socket's other end must run as root.
    ucred peer{};
    socklen_t len = sizeof peer;
    if (getsockopt(sock.native_handle(), SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0)
        co_return Error(text_no_connection + os_error_text(errno));
    // SO_PEERCRED reports the uid of the process that opened the listening socket; any uid other
    // than `service_uid` ends the request before anything is written.
    if (peer.uid != s.service_uid)
        co_return Error(std::string(text_no_connection) + "the socket is not the service's (owner uid " +
                        std::to_string(peer.uid) + ")");

    // Compact dump with a trailing line feed; strings that are not valid UTF-8 are written with
    // replacement characters instead of throwing.
    const std::string line_out = request.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    auto [wec, wn] = co_await net::async_write(sock, net::buffer(line_out), net::as_tuple(net::use_awaitable));
    if (wec) co_return Error(os_error_text(wec.value()));

    std::string line;
    timer.expires_after(s.reply_wait);
    auto outcome = co_await (
        net::async_read_until(sock, net::dynamic_buffer(line, max_reply_bytes), '\n', net::as_tuple(net::use_awaitable)) ||
        timer.async_wait(net::as_tuple(net::use_awaitable)));
    // Index 1 means the timer finished first; the pending read is cancelled by the operator.
    if (outcome.index() == 1) co_return Error(text_no_reply);
    auto [rec, rn] = std::get<0>(outcome);
    // `not_found` is what read_until reports when the 1 MiB buffer fills without a line feed.
    if (rec == net::error::not_found) co_return Error("the reply line is longer than 1 MiB");
    // End of stream is not an error: whatever arrived before it is taken as the reply.
    if (rec && rec != net::error::eof) co_return Error(os_error_text(rec.value()));
    if (rec != net::error::eof) line.resize(rn);  // the line and its line feed; nothing follows a reply
    // The reply is checked for valid UTF-8 before parsing, so bad bytes give the fixed
    // `text_not_utf8` message instead of a parse error.
    if (!g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr)) co_return Error(text_not_utf8);
    try {
        co_return json::parse(line);
    } catch (const json::exception& e) {
        co_return Error(e.what());
    }
}

// Routes one request from the page to the service. Only a "connect" request starts the unit; for
// any other command, a unit that is not running is answered locally with idle_reply and the socket
// is never touched.
net::awaitable<Result<json>> lan_request(json request, LanSettings s, net::any_io_executor blocking) {
    const auto cmd = request.is_object() ? request.find("cmd") : request.end();
    // A request that is not an object, or has no "cmd", is treated as a non-connect command.
    const bool connect = request.is_object() && cmd != request.end() && *cmd == "connect";
    if (connect) {
        // By reference: GCC 12 frees a by-copy capture of a coroutine parameter twice. The frame outlives the call.
        auto running = co_await on_pool(blocking, [&s] { return ensure_lan_service_running(s); });
        if (!*running) co_return std::move(*running).error();
        co_return co_await pipe_request(std::move(request), s);
    }
    // The systemctl query blocks, so it runs through on_pool on the `blocking` executor.
    const bool running = *co_await on_pool(blocking, [&s] { return lan_service_running(s); });
    if (!running) co_return idle_reply();
    co_return co_await pipe_request(std::move(request), s);
}

// At quit, sends "disconnect" only if the unit is running and waits at most `limit` for it.
net::awaitable<void> disconnect_lan_on_quit(LanSettings s, net::any_io_executor blocking,
                                            std::chrono::milliseconds limit) {
    const bool running = *co_await on_pool(blocking, [&s] { return lan_service_running(s); });
    if (!running) co_return;
    json request;
    request["cmd"] = "disconnect";
    // The timer starts its `limit` here, so the limit covers the socket connect, the write and the
    // reply together.
    net::steady_timer timer(co_await net::this_coro::executor, limit);
    // The outcome, reply, error or the limit, is of no interest: the program ends either way.
    (void)co_await (pipe_request(std::move(request), s) || timer.async_wait(net::as_tuple(net::use_awaitable)));
}

// ---- relay ping probe ----

net::awaitable<std::optional<std::uint32_t>> lan_probe(std::string host, std::uint16_t port, ProbeTimings t) {
    // Refuses hosts that relay_host_allowed rejects, and port 0, before opening any socket.
    if (!relay_host_allowed(host) || port == 0) co_return std::nullopt;
    auto ex = co_await net::this_coro::executor;
    net::ip::udp::socket sock(ex);
    boost::system::error_code ec;
    sock.open(net::ip::udp::v4(), ec);
    // The socket is bound to an ephemeral IPv4 port; a failure to open or bind gives none.
    if (!ec) sock.bind(net::ip::udp::endpoint(net::ip::address_v4::any(), 0), ec);
    if (ec) co_return std::nullopt;

    boost::system::error_code ip_ec;
    // An IP literal is connected directly; anything else is resolved, and the first endpoint that
    // connects is used.
    const auto literal = net::ip::make_address(host, ip_ec);
    bool connected = false;
    if (!ip_ec) {
        sock.connect(net::ip::udp::endpoint(literal, port), ec);
        connected = !ec;
    } else {
        net::ip::udp::resolver resolver(ex);
        auto [rec, results] = co_await resolver.async_resolve(host, std::to_string(port), net::as_tuple(net::use_awaitable));
        if (rec) co_return std::nullopt;
        for (const auto& entry : results) {
            sock.connect(entry.endpoint(), ec);
            if (!ec) {
                connected = true;
                break;
            }
        }
    }
    if (!connected) co_return std::nullopt;

    // Nonces start from the wall clock in nanoseconds, clamped to 0 before the epoch. Each ping
    // adds its index, so ping 2 uses base+2, and a late reply to ping 1 does not match it.
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const std::uint64_t base =
        since_epoch.count() < 0 ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
    std::vector<std::uint32_t> times;
    net::steady_timer timer(ex);
    for (int i = 0; i < t.pings; ++i) {
        const std::uint64_t nonce = base + static_cast<std::uint64_t>(i);
        const auto frame = frame::build_probe(nonce);
        const auto sent_at = Clock::now();
        auto [sec, sn] = co_await sock.async_send(net::buffer(frame), net::as_tuple(net::use_awaitable));
        if (sec) break;
        // The deadline is fixed once per ping, and `expires_at` reuses it, so skipping stray
        // datagrams never extends the wait past `answer_wait`.
        const auto deadline = Clock::now() + t.answer_wait;
        while (true) {
            timer.expires_at(deadline);
            auto ready = co_await (sock.async_wait(net::socket_base::wait_read, net::as_tuple(net::use_awaitable)) ||
                                   timer.async_wait(net::as_tuple(net::use_awaitable)));
            if (ready.index() == 1) break;  // no answer in time
            // An error while waiting for the socket to become readable ends the wait for this
            // ping.
            if (std::get<0>(std::get<0>(ready))) break;
            // Linux cuts a datagram longer than the buffer without a word; MSG_TRUNC tells, and such a reply
            // counts as none.
            std::array<std::uint8_t, 64> buf;
            iovec iov{buf.data(), buf.size()};
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            // Non-blocking receive after the readiness wait; a spurious wake-up returns EAGAIN and
            // goes back to waiting.
            const ssize_t n = recvmsg(sock.native_handle(), &msg, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            if (n < 0) break;  // a failed receive costs this ping its answer
            // A datagram that does not match the nonce, or that was cut short, is skipped and the
            // wait goes on.
            if (msg.msg_flags & MSG_TRUNC) continue;
            if (frame::is_probe_reply(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)), nonce)) {
                const auto elapsed = Clock::now() - sent_at;
                const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
                const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
                // Whole milliseconds, rounded down: 1.2345 s gives 1*1000 + 234 = 1234 ms.
                times.push_back(static_cast<std::uint32_t>(secs.count() * 1000 + nanos.count() / 1000000));
                break;
            }
        }
        // The pause follows every ping, the last one included, and also follows a ping that got no
        // answer.
        timer.expires_after(t.pause);
        co_await timer.async_wait(net::as_tuple(net::use_awaitable));
    }
    // Only answered pings are counted; none answered gives none.
    if (times.empty()) co_return std::nullopt;
    std::sort(times.begin(), times.end());
    // Median of the answered times; for an even count this takes the upper middle, e.g. 10, 12,
    // 15, 30 gives 15.
    co_return times[times.size() / 2];
}

}  // namespace varkolin::desktop
