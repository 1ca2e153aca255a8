#include "datagram.hpp"

#include <sys/socket.h>

#include <cerrno>

namespace varkolin::desktop {

DatagramRead receive_datagram(boost::asio::ip::udp::socket& sock, std::span<std::uint8_t> buffer, std::size_t& size) {
    // Linux cuts a datagram longer than the buffer without a word; MSG_TRUNC tells.
    iovec iov{buffer.data(), buffer.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    const ssize_t n = ::recvmsg(sock.native_handle(), &msg, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return DatagramRead::NoneYet;
    if (n < 0) return DatagramRead::Failed;
    if (msg.msg_flags & MSG_TRUNC) return DatagramRead::Truncated;
    size = static_cast<std::size_t>(n);
    return DatagramRead::Received;
}

}  // namespace varkolin::desktop
