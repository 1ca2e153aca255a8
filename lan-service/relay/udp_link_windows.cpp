// Windows has no recvmmsg or sendmmsg: one datagram per receive, and frames go out one by one (the link's default
// send_many). A datagram longer than kUdpBuffer fails the receive instead of arriving cut: the buffer holds one byte
// more, so a longer datagram shows whether the system reports it (WSAEMSGSIZE) or hands over its start (wine).
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <system_error>

#include "udp_link.hpp"
#include "varkolin/use_tuple.hpp"

namespace varkolin::lan {
namespace {

using asio::ip::udp;
using varkolin::use_tuple;

class UdpLink final : public RelayLink {
public:
    explicit UdpLink(udp::socket socket)
        : socket_(std::move(socket)), buffer_(std::make_unique<std::array<std::uint8_t, kUdpBuffer + 1>>()) {}

    Transport kind() const override { return Transport::Udp; }

    asio::awaitable<Result<frame::Bytes>> recv() override {
        auto [ec, n] = co_await socket_.async_receive(asio::buffer(*buffer_), use_tuple);
        // The same text as on Linux for a datagram too long for the buffer.
        if (ec == asio::error::message_size || (!ec && n > kUdpBuffer))
            co_return Error(std::make_error_code(std::errc::message_size).message());
        if (ec) co_return Error(ec.message());
        co_return frame::Bytes(buffer_->data(), n);
    }

    asio::awaitable<Result<void>> send(asio::const_buffer head, asio::const_buffer tail) override {
        return send_datagram(socket_, head, tail);
    }

    void abort() override {
        boost::system::error_code ignored;
        socket_.cancel(ignored);
    }
    void close() override {
        boost::system::error_code ignored;
        socket_.close(ignored);
    }

private:
    udp::socket socket_;
    std::unique_ptr<std::array<std::uint8_t, kUdpBuffer + 1>> buffer_;  // made once per link
};

}  // namespace

std::unique_ptr<RelayLink> make_udp_link(udp::socket socket) { return std::make_unique<UdpLink>(std::move(socket)); }

void size_receive_buffer(udp::socket& socket) {
    boost::system::error_code ignored;
    socket.set_option(udp::socket::receive_buffer_size(kUdpSocketReceiveBuffer), ignored);
}

}  // namespace varkolin::lan
