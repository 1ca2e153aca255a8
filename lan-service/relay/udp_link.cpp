/*
 * Opens the relay's UDP link and sends its datagrams. open_udp_link resolves the relay host, keeps
 * the first IPv4 answer, then opens, binds and connects an IPv4 socket. It sizes the socket's
 * receive buffer and hands the socket to the platform's make_udp_link. send_datagram is the
 * single-frame send that the platform links call.
 */
#include "udp_link.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <optional>
#include <string>

namespace varkolin::lan {

asio::awaitable<Result<std::unique_ptr<RelayLink>>> open_udp_link(const UdpEndpoint& at) {
    using asio::ip::udp;
    const auto exec = co_await asio::this_coro::executor;
    udp::resolver resolver(exec);
    const std::string port = std::to_string(at.port);
    // A resolver failure comes back as "dns: " followed by the system's text.
    auto [rec, answers] = co_await resolver.async_resolve(at.host, port, asio::as_tuple(asio::use_awaitable));
    if (rec) co_return Error("dns: " + rec.message());
    std::optional<udp::endpoint> target;
    // The socket below is IPv4 only, so IPv6 answers are skipped; a name with only IPv6 addresses
    // fails.
    for (const auto& entry : answers) {
        if (entry.endpoint().address().is_v4()) {
            target = entry.endpoint();
            break;
        }
    }
    if (!target) co_return Error("dns: no IPv4 address");

    udp::socket socket(exec);
    boost::system::error_code ec;
    socket.open(udp::v4(), ec);
    // Each step runs only if the one before it succeeded, so ec holds the first failure. Port 0
    // lets the system pick the local port.
    if (!ec) socket.bind(udp::endpoint(asio::ip::address_v4::any(), 0), ec);
    if (!ec) socket.connect(*target, ec);
    if (ec) co_return Error(ec.message());
    size_receive_buffer(socket);
    co_return make_udp_link(std::move(socket));
}

asio::awaitable<Result<void>> send_datagram(asio::ip::udp::socket& socket, asio::const_buffer head,
                                            asio::const_buffer tail) {
    // Gathers both buffers into one datagram, so the relay gets head and tail together; an empty
    // tail sends head alone.
    const std::array<asio::const_buffer, 2> parts{head, tail};
    auto [ec, n] = co_await socket.async_send(parts, asio::as_tuple(asio::use_awaitable));
    (void)n;
    if (ec) co_return Error(ec.message());
    co_return Result<void>{};
}

}  // namespace varkolin::lan
