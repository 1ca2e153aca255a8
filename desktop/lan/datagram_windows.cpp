// Reading a datagram whole on Windows comes with the Windows client; until then every read reports a failure.
#include "datagram.hpp"

namespace varkolin::desktop {

DatagramRead receive_datagram(boost::asio::ip::udp::socket&, std::span<std::uint8_t>, std::size_t&) {
    return DatagramRead::Failed;
}

}  // namespace varkolin::desktop
