// The LAN client: requests to the service over its control channel, one JSON line out and one back, and the
// choice of when a request needs the service started first. Service control and the channel itself are the
// platform's (lan_service_linux.cpp, control_channel_linux.cpp).
#include "lan.hpp"

#include <filesystem>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <varkolin/executable_path.hpp>
#include <varkolin/os_error.hpp>
#include <varkolin/utf8.hpp>

#include "control_channel.hpp"
#include "pool.hpp"

namespace varkolin::desktop {

using json = nlohmann::ordered_json;
namespace net = boost::asio;
using namespace net::experimental::awaitable_operators;

namespace {

// The player-facing texts.
constexpr const char* kTextNoConnection = "به سرویس LAN وصل نشد: ";
constexpr const char* kTextNoReply = "سرویس LAN جواب نداد.";
constexpr const char* kTextNotUtf8 = "stream did not contain valid UTF-8";

// Replies are small; a line past this is no reply of the service.
constexpr std::size_t kMaxReplyBytes = 1024 * 1024;

json idle_reply() {
    json status;
    status["state"] = "idle";
    json reply;
    reply["ok"] = true;
    reply["status"] = std::move(status);
    return reply;
}

// The request line out and the reply line back on an open channel.
net::awaitable<Result<json>> exchange(ControlChannel& channel, const json& request, const LanSettings& s) {
    const std::string line_out = request.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    auto [wec, wn] = co_await net::async_write(channel, net::buffer(line_out), net::as_tuple(net::use_awaitable));
    if (wec) co_return Error(os_error_text(wec.value()));

    std::string line;
    net::steady_timer timer(co_await net::this_coro::executor, s.reply_wait);
    auto outcome = co_await (net::async_read_until(channel, net::dynamic_buffer(line, kMaxReplyBytes), '\n',
                                                   net::as_tuple(net::use_awaitable)) ||
                             timer.async_wait(net::as_tuple(net::use_awaitable)));
    if (outcome.index() == 1) co_return Error(kTextNoReply);
    auto [rec, rn] = std::get<0>(outcome);
    if (rec == net::error::not_found) co_return Error("the reply line is longer than 1 MiB");
    // The end of the stream: a pipe whose server has closed reports it as broken, a socket as its end.
    const bool ended = rec == net::error::eof || rec == net::error::broken_pipe;
    if (rec && !ended) co_return Error(os_error_text(rec.value()));
    if (!ended) line.resize(rn);  // the line and its line feed; nothing follows a reply
    if (!valid_utf8(line)) co_return Error(kTextNotUtf8);
    try {
        co_return json::parse(line);
    } catch (const json::exception& e) {
        co_return Error(e.what());
    }
}

// Opens the channel and exchanges `request` on it; none when nothing listens and `when_absent` gives up.
net::awaitable<Result<std::optional<json>>> request_service(json request, const LanSettings& s,
                                                            WhenAbsent when_absent) {
    auto channel = co_await open_control_channel(s, when_absent);
    if (!channel) co_return Error(kTextNoConnection + channel.error().message());
    if (!*channel) co_return std::optional<json>();
    auto reply = co_await exchange(**channel, request, s);
    if (!reply) co_return std::move(reply).error();
    co_return std::optional<json>(std::move(*reply));
}

}  // namespace

LanSettings LanSettings::production() {
    const auto exe = executable_path();
    return exe ? beside(*exe) : LanSettings{};
}

LanSettings LanSettings::beside(const std::filesystem::path& client) {
    LanSettings s;
    s.bundled = client.parent_path() / kLanProgramFile;
    return s;
}

json lan_setup_status(const LanSettings& s, bool installed, bool running) {
    std::optional<std::string> bundled;
    std::error_code ec;
    if (!s.bundled.empty() && std::filesystem::exists(s.bundled, ec))
        bundled = service_program_version(s.bundled, s.version_wait);
    std::optional<std::string> installed_version;
    if (installed) installed_version = service_program_version(s.installed, s.version_wait);
    json out;
    out["supported"] = true;
    out["installed"] = installed;
    out["running"] = running;
    out["bundledVersion"] = bundled ? json(*bundled) : json(nullptr);
    out["installedVersion"] = installed_version ? json(*installed_version) : json(nullptr);
    out["needsUpdate"] = bundled && installed_version && *bundled != *installed_version;
    return out;
}

net::awaitable<Result<json>> control_request(json request, const LanSettings& s) {
    auto reply = co_await request_service(std::move(request), s, WhenAbsent::Retry);
    if (!reply) co_return std::move(reply).error();
    co_return std::move(**reply);
}

net::awaitable<Result<json>> lan_request(json request, LanSettings s, net::any_io_executor blocking) {
    const auto cmd = request.is_object() ? request.find("cmd") : request.end();
    const bool connect = request.is_object() && cmd != request.end() && *cmd == "connect";
    if (connect) {
        // By reference: GCC 12 frees a by-copy capture of a coroutine parameter twice. The frame outlives the call.
        auto running = co_await on_pool(blocking, [&s] { return ensure_lan_service_running(s); });
        if (!*running) co_return std::move(*running).error();
        co_return co_await control_request(std::move(request), s);
    }
    // Anything else goes to the service only when it listens: a status, refresh or disconnect never starts it,
    // and the page's status every few seconds costs one connection attempt, no process.
    auto reply = co_await request_service(std::move(request), s, WhenAbsent::GiveUp);
    if (!reply) co_return std::move(reply).error();
    if (!*reply) co_return idle_reply();
    co_return std::move(**reply);
}

net::awaitable<void> disconnect_lan_on_quit(LanSettings s, std::chrono::milliseconds limit) {
    // Only a service that listens is asked, the way a status is: no program is run at quit, and a stopped
    // service is neither reached nor started.
    json request;
    request["cmd"] = "disconnect";
    net::steady_timer timer(co_await net::this_coro::executor, limit);
    // The outcome, reply, error or the limit, is of no interest: the program ends either way.
    (void)co_await (request_service(std::move(request), s, WhenAbsent::GiveUp) ||
                    timer.async_wait(net::as_tuple(net::use_awaitable)));
}

}  // namespace varkolin::desktop
