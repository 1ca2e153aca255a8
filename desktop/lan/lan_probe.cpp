/*
 * Measures the round trip to a relay's UDP endpoint in a coroutine on the caller's executor. It
 * checks the host, opens an IPv4 socket on a system-chosen port, and connects it either to the
 * literal address or to the first resolved endpoint that accepts. It then sends numbered probe
 * frames one at a time, waiting up to answer_wait for each matching reply and pausing between
 * pings. The times of the answered pings are sorted and their median is returned.
 */
#include "lan_probe.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <varkolin/frame.hpp>
#include <varkolin/service_host.hpp>

#include "datagram.hpp"

namespace varkolin::desktop {

namespace net = boost::asio;
using namespace net::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

namespace {

// A probe reply is a short frame; anything longer is no reply.
constexpr std::size_t kMaxReplyBytes = 64;

}  // namespace

net::awaitable<std::optional<std::uint32_t>> lan_probe(std::string host, std::uint16_t port, ProbeTimings t) {
    // The probe runs with its user's own rights: a relay on this machine gives it nothing that user lacks.
    if (!relay_host_allowed(host, LoopbackRelays::Allowed) || port == 0) co_return std::nullopt;
    auto ex = co_await net::this_coro::executor;
    net::ip::udp::socket sock(ex);
    boost::system::error_code ec;
    sock.open(net::ip::udp::v4(), ec);
    // Binding happens only when open succeeded, and port 0 lets the system pick a free local port;
    // either failure ends the probe.
    if (!ec) sock.bind(net::ip::udp::endpoint(net::ip::address_v4::any(), 0), ec);
    if (ec) co_return std::nullopt;

    boost::system::error_code ip_ec;
    // A host that parses as an address is connected directly with no lookup; any other host goes
    // through the resolver.
    const auto literal = net::ip::make_address(host, ip_ec);
    bool connected = false;
    if (!ip_ec) {
        sock.connect(net::ip::udp::endpoint(literal, port), ec);
        connected = !ec;
    } else {
        net::ip::udp::resolver resolver(ex);
        auto [rec, results] =
            co_await resolver.async_resolve(host, std::to_string(port), net::as_tuple(net::use_awaitable));
        if (rec) co_return std::nullopt;
        // Resolved endpoints are tried in order, and the first one connect accepts is kept; a
        // connected UDP socket receives datagrams only from that peer.
        for (const auto& entry : results) {
            sock.connect(entry.endpoint(), ec);
            if (!ec) {
                connected = true;
                break;
            }
        }
    }
    if (!connected) co_return std::nullopt;

    // Nonces come from the wall clock in nanoseconds, and a clock before the epoch gives base 0;
    // ping i uses base + i, so with base 1000 five pings carry 1000 to 1004 and a late reply to
    // one ping never matches the next.
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const std::uint64_t base =
        since_epoch.count() < 0
            ? 0
            : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
    std::vector<std::uint32_t> times;
    net::steady_timer timer(ex);
    for (int i = 0; i < t.pings; ++i) {
        const std::uint64_t nonce = base + static_cast<std::uint64_t>(i);
        const auto frame = frame::build_probe(nonce);
        const auto sent_at = Clock::now();
        auto [sec, sn] = co_await sock.async_send(net::buffer(frame), net::as_tuple(net::use_awaitable));
        // A failed send ends all pings, but the times already gathered still count.
        if (sec) break;
        const auto deadline = Clock::now() + t.answer_wait;
        // Datagrams that are not this ping's reply are read and skipped while the same deadline
        // holds.
        while (true) {
            timer.expires_at(deadline);
            auto ready = co_await (sock.async_wait(net::socket_base::wait_read, net::as_tuple(net::use_awaitable)) ||
                                   timer.async_wait(net::as_tuple(net::use_awaitable)));
            if (ready.index() == 1) break;  // no answer in time
            if (std::get<0>(std::get<0>(ready))) break;
            // A reply longer than the buffer counts as none.
            std::array<std::uint8_t, kMaxReplyBytes> buf;
            std::size_t n = 0;
            const DatagramRead read = receive_datagram(sock, buf, n);
            // When nothing is readable yet or the datagram was oversized, the loop waits again
            // until the deadline.
            if (read == DatagramRead::NoneYet || read == DatagramRead::Truncated) continue;
            if (read == DatagramRead::Failed) break;  // a failed receive costs this ping its answer
            if (frame::is_probe_reply(std::span<const std::uint8_t>(buf.data(), n), nonce)) {
                const auto elapsed = Clock::now() - sent_at;
                const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
                const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
                // Whole seconds and the leftover nanoseconds are combined into milliseconds,
                // truncating sub-millisecond parts: 1.2345 s gives 1000 + 234 = 1234.
                times.push_back(static_cast<std::uint32_t>(secs.count() * 1000 + nanos.count() / 1000000));
                break;
            }
        }
        // The pause follows every ping, answered or not, including the last one.
        timer.expires_after(t.pause);
        co_await timer.async_wait(net::as_tuple(net::use_awaitable));
    }
    if (times.empty()) co_return std::nullopt;
    std::sort(times.begin(), times.end());
    // Index size/2 of the sorted times is the median for an odd count and the upper middle value
    // for an even one: {10, 20, 30, 40} gives 30.
    co_return times[times.size() / 2];
}

}  // namespace varkolin::desktop
