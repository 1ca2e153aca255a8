// Reading one datagram whole: a datagram longer than the buffer is reported, never handed on cut short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <boost/asio/ip/udp.hpp>

namespace varkolin::desktop {

enum class DatagramRead {
    Received,   // `size` bytes are in the buffer
    NoneYet,    // nothing waiting (or interrupted): wait again
    Truncated,  // longer than the buffer: dropped
    Failed,     // the socket reported an error
};

// One datagram from `sock` without waiting; its length goes to `size` when received.
DatagramRead receive_datagram(boost::asio::ip::udp::socket& sock, std::span<std::uint8_t> buffer, std::size_t& size);

}  // namespace varkolin::desktop
