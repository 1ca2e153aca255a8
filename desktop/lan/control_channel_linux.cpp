/*
 * Connects to the service's Unix socket and retries an absent or busy socket on a timer until the
 * settings' deadline. It then reads the peer's credentials from the kernel and accepts the
 * connection only when the peer's uid is the service's.
 */
#include "control_channel.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <varkolin/os_error.hpp>

namespace varkolin::desktop {

namespace net = boost::asio;
using Clock = std::chrono::steady_clock;

net::awaitable<Result<std::optional<ControlChannel>>> open_control_channel(const LanSettings& s,
                                                                           WhenAbsent when_absent) {
    auto ex = co_await net::this_coro::executor;
    const auto deadline = Clock::now() + s.open_retry;
    ControlChannel sock(ex);
    net::steady_timer timer(ex);
    while (true) {
        // Each attempt starts from a new socket, replacing the one the previous failed connect
        // used.
        sock = ControlChannel(ex);
        auto [ec] = co_await sock.async_connect(net::local::stream_protocol::endpoint(s.socket_path),
                                                net::as_tuple(net::use_awaitable));
        if (!ec) break;
        const int code = ec.value();
        // No socket, or one nobody accepts on (left behind by a service that ended): nothing listens.
        const bool absent = code == ENOENT || code == ECONNREFUSED;
        if (absent && when_absent == WhenAbsent::GiveUp) co_return std::optional<ControlChannel>();
        // Absent (still starting) or busy: try again until the deadline.
        const bool again = absent || code == EAGAIN;
        // The deadline is checked only after a failure, so with an open_retry of zero one attempt
        // is still made before the error.
        if (!again || Clock::now() >= deadline) co_return Error(os_error_text(code));
        timer.expires_after(s.poll);
        co_await timer.async_wait(net::as_tuple(net::use_awaitable));
    }

    // SO_PEERCRED gives the uid of the process on the other end, as the kernel recorded it, not as
    // the peer claims.
    ucred peer{};
    socklen_t len = sizeof peer;
    if (getsockopt(sock.native_handle(), SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0)
        co_return Error(os_error_text(errno));
    if (peer.uid != s.service_uid)
        co_return Error("the socket is not the service's (owner uid " + std::to_string(peer.uid) + ")");
    co_return std::optional<ControlChannel>(std::move(sock));
}

}  // namespace varkolin::desktop
