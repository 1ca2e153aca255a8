#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

#include "udp_link.hpp"
#include "varkolin/use_tuple.hpp"

namespace varkolin::lan {
namespace {

using asio::ip::udp;
using boost::system::error_code;
using varkolin::use_tuple;

// Receives in batches: one recvmmsg takes every datagram waiting (up to kUdpReceiveBatch), and the link hands them
// out one by one before it asks the socket again; it waits on the socket only when nothing is there.
class UdpLink final : public RelayLink {
public:
    explicit UdpLink(udp::socket socket)
        : socket_(std::move(socket)), batch_(std::make_unique<Batch>()), outgoing_(std::make_unique<Outgoing>()) {
        for (std::size_t i = 0; i < kUdpReceiveBatch; ++i) {
            batch_->iov[i] = {batch_->buffers[i].data(), kUdpBuffer};
            batch_->messages[i].msg_hdr.msg_iov = &batch_->iov[i];
            batch_->messages[i].msg_hdr.msg_iovlen = 1;
        }
    }

    Transport kind() const override { return Transport::Udp; }

    asio::awaitable<Result<frame::Bytes>> recv() override {
        for (;;) {
            if (next_ < count_) {
                const std::size_t i = next_++;
                // MSG_TRUNC makes the kernel report a datagram's full length, so one longer than the buffer fails
                // the receive instead of arriving cut.
                const std::size_t n = batch_->messages[i].msg_len;
                if (n > kUdpBuffer) co_return Error(std::make_error_code(std::errc::message_size).message());
                co_return frame::Bytes(batch_->buffers[i].data(), n);
            }
            for (auto& m : batch_->messages) m.msg_hdr.msg_flags = 0;
            const int got = ::recvmmsg(socket_.native_handle(), batch_->messages.data(),
                                       static_cast<unsigned>(kUdpReceiveBatch), MSG_DONTWAIT | MSG_TRUNC, nullptr);
            if (got > 0) {
                count_ = static_cast<std::size_t>(got);
                next_ = 0;
                continue;
            }
            const int e = errno;
            if (got < 0 && e != EAGAIN && e != EWOULDBLOCK && e != EINTR)
                co_return Error(error_code(e, asio::error::get_system_category()).message());
            if (got < 0 && e == EINTR) continue;
            auto [ec] = co_await socket_.async_wait(udp::socket::wait_read, use_tuple);
            if (ec) co_return Error(ec.message());
        }
    }

    asio::awaitable<Result<void>> send(asio::const_buffer head, asio::const_buffer tail) override {
        return send_datagram(socket_, head, tail);
    }

    // One sendmmsg for all the frames while the socket takes them; waits for room only when it takes none.
    asio::awaitable<Result<void>> send_many(std::span<const OutFrame> frames, std::size_t& went) override {
        went = 0;
        while (!frames.empty()) {
            const std::size_t n = std::min(frames.size(), kSendBatch);
            for (std::size_t i = 0; i < n; ++i) {
                auto& iov = outgoing_->iov[i];
                iov[0] = {const_cast<void*>(frames[i].head.data()), frames[i].head.size()};
                iov[1] = {const_cast<void*>(frames[i].tail.data()), frames[i].tail.size()};
                outgoing_->messages[i] = {};
                outgoing_->messages[i].msg_hdr.msg_iov = iov.data();
                outgoing_->messages[i].msg_hdr.msg_iovlen = iov.size();
            }
            const int sent =
                ::sendmmsg(socket_.native_handle(), outgoing_->messages.data(), static_cast<unsigned>(n), MSG_DONTWAIT);
            if (sent > 0) {
                frames = frames.subspan(static_cast<std::size_t>(sent));
                went += static_cast<std::size_t>(sent);
                continue;
            }
            const int e = errno;
            if (sent < 0 && e == EINTR) continue;
            if (sent < 0 && e != EAGAIN && e != EWOULDBLOCK)
                co_return Error(error_code(e, asio::error::get_system_category()).message());
            auto [ec] = co_await socket_.async_wait(udp::socket::wait_write, use_tuple);
            if (ec) co_return Error(ec.message());
        }
        co_return Result<void>{};
    }

    bool has_buffered() const override { return next_ < count_; }

    std::unique_ptr<DatagramOut> direct_out() override {
        const int fd = ::fcntl(socket_.native_handle(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return nullptr;
        return std::make_unique<SocketOut>(fd);
    }

    void abort() override {
        error_code ignored;
        socket_.cancel(ignored);
    }
    void close() override {
        error_code ignored;
        socket_.close(ignored);
    }

private:
    // What one sendmmsg describes; made once per link, not in each send's coroutine frame.
    struct Outgoing {
        std::array<std::array<iovec, 2>, kSendBatch> iov{};
        std::array<mmsghdr, kSendBatch> messages{};
    };
    struct Batch {
        std::array<std::array<std::uint8_t, kUdpBuffer>, kUdpReceiveBatch> buffers;
        std::array<iovec, kUdpReceiveBatch> iov{};
        std::array<mmsghdr, kUdpReceiveBatch> messages{};
    };

    // Sends on its own descriptor of the link's socket, so the link closing its own never leaves it with a number
    // that another file may take.
    class SocketOut final : public DatagramOut {
    public:
        explicit SocketOut(int fd) : fd_(fd) {}
        ~SocketOut() override { ::close(fd_); }
        int send(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail) override {
            std::array<iovec, 2> iov{{{const_cast<std::uint8_t*>(head.data()), head.size()},
                                      {const_cast<std::uint8_t*>(tail.data()), tail.size()}}};
            msghdr msg{};
            msg.msg_iov = iov.data();
            msg.msg_iovlen = iov.size();
            return ::sendmsg(fd_, &msg, MSG_DONTWAIT) < 0 ? errno : 0;
        }
        int send_many(std::span<const OutDatagram> datagrams, std::size_t& sent) override {
            std::array<std::array<iovec, 2>, kOutboundBurst> iov;
            std::array<mmsghdr, kOutboundBurst> msgs{};
            const std::size_t n = std::min(datagrams.size(), kOutboundBurst);
            for (std::size_t i = 0; i < n; ++i) {
                const auto& d = datagrams[i];
                iov[i] = {{{const_cast<std::uint8_t*>(d.head.data()), d.head.size()},
                           {const_cast<std::uint8_t*>(d.tail.data()), d.tail.size()}}};
                msgs[i].msg_hdr.msg_iov = iov[i].data();
                msgs[i].msg_hdr.msg_iovlen = iov[i].size();
            }
            sent = 0;
            while (sent < n) {
                const int r = ::sendmmsg(fd_, msgs.data() + sent, static_cast<unsigned>(n - sent), MSG_DONTWAIT);
                if (r > 0) {
                    sent += static_cast<std::size_t>(r);
                    continue;
                }
                if (r < 0 && errno == EINTR) continue;
                return r < 0 ? errno : EAGAIN;
            }
            return 0;
        }

    private:
        int fd_;
    };

    udp::socket socket_;
    std::unique_ptr<Batch> batch_;  // 64 KiB, made once per link
    std::unique_ptr<Outgoing> outgoing_;
    std::size_t count_ = 0;  // datagrams of the last recvmmsg
    std::size_t next_ = 0;   // the next of them to hand out
};

}  // namespace

std::unique_ptr<RelayLink> make_udp_link(udp::socket socket) { return std::make_unique<UdpLink>(std::move(socket)); }

// Beyond the system's limit where this process may (as the service may, running as root), else as much as the
// limit allows.
void size_receive_buffer(udp::socket& socket) {
    const int size = kUdpSocketReceiveBuffer;
    if (::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        (void)::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

}  // namespace varkolin::lan
