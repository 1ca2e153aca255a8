// The UDP link to the relay: one connected socket, a frame a datagram. How the datagrams are taken and sent is the
// platform's part (udp_link_linux: batches through recvmmsg and sendmmsg; udp_link_windows: one at a time).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include <cstddef>
#include <memory>

#include "relay_link.hpp"

namespace varkolin::lan {

// A UDP datagram larger than this fails the receive.
inline constexpr std::size_t kUdpBuffer = 2048;
// Datagrams taken from the relay socket by one receive call (recvmmsg) when several wait.
inline constexpr std::size_t kUdpReceiveBatch = 32;
// The relay socket's receive buffer in the kernel: room for a burst of about a thousand full-sized datagrams while
// the packet path is busy.
inline constexpr int kUdpSocketReceiveBuffer = 4 << 20;

// Resolves the relay's host (its first IPv4 address), opens a socket on any local port connected to it and sizes
// its receive buffer. An error's text is the reason, as the engine shows it.
asio::awaitable<Result<std::unique_ptr<RelayLink>>> open_udp_link(const UdpEndpoint& at);

// The platform's link over a socket already connected to the relay.
std::unique_ptr<RelayLink> make_udp_link(asio::ip::udp::socket socket);

// Sends head followed by tail as one datagram.
asio::awaitable<Result<void>> send_datagram(asio::ip::udp::socket& socket, asio::const_buffer head,
                                            asio::const_buffer tail);

// Asks for the socket's receive buffer of kUdpSocketReceiveBuffer bytes, as far as the system lets this process.
void size_receive_buffer(asio::ip::udp::socket& socket);

}  // namespace varkolin::lan
