// The short ways of the packet path, past the channels between the engine and the relay task.
//   In: the relay task hands each delivered packet to the connection's DeliveredPackets on its own thread, where it
//   is opened, filtered and written to the device (in batches), instead of queueing it for the event task.
//   Out: while a link allows it, the thread that reads the device sends each sealed packet to the relay itself
//   through the connection's ForwardPath, instead of queueing it for the relay task; a lone packet then wakes no
//   other thread. What the short way cannot take goes through the command channel as before.
#pragma once

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "varkolin/frame.hpp"

namespace varkolin::lan {

// Delivered packets, handed over by the relay task. Used from one task at a time.
class DeliveredPackets {
public:
    virtual ~DeliveredPackets() = default;
    // One DELIVER's sealed bytes and sender octet; the bytes are valid only during the call. The packet may be held
    // for a batched device write until flush().
    virtual void deliver(std::uint8_t sender_octet, std::span<const std::uint8_t> sealed) = 0;
    // Writes what is held; the relay task calls it before it waits for more datagrams.
    virtual void flush() = 0;
};

// A link's own way to send one datagram without waiting, from any thread (a socket connected to the relay).
class DatagramOut {
public:
    virtual ~DatagramOut() = default;
    // Sends head followed by tail as one datagram; 0 or the system's error number.
    virtual int send(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail) = 0;
};

// What a send refused by the system means for the link: a full socket waits, a firewall's refusal loses the one
// datagram (as the network may), anything else ends the link.
enum class SendFault { None, Busy, Lost, Broken };
inline SendFault classify_send_error(int error) {
    switch (error) {
        case 0: return SendFault::None;
        case EAGAIN:
#if EAGAIN != EWOULDBLOCK
        case EWOULDBLOCK:
#endif
        case EINTR: return SendFault::Busy;
        case EPERM: return SendFault::Lost;
        default: return SendFault::Broken;
    }
}

// The sending thread's way to the relay while a link is up. The relay task opens it when a link that has a
// DatagramOut comes up, renews its token on a new WELCOME and closes it before the link's last frame; a send
// holds its lock only for the one non-blocking system call, so after close() no FORWARD leaves this way.
class ForwardPath {
public:
    enum class Outcome { Sent, Lost, Queue };

    // Queue: no link takes it this way now (none is up, the socket is full, or the send failed and the link is to
    // end): the caller queues it for the relay task, which sends it or ends the link.
    Outcome forward(std::uint8_t dest_octet, std::span<const std::uint8_t> sealed) {
        std::array<std::uint8_t, frame::kForwardHeader> header;
        std::lock_guard lock(mutex_);
        if (!out_) return Outcome::Queue;
        frame::write_forward_header(header, token_, dest_octet);
        const int error = out_->send(header, sealed);
        switch (classify_send_error(error)) {
            case SendFault::None: return Outcome::Sent;
            case SendFault::Lost: return Outcome::Lost;
            case SendFault::Busy: return Outcome::Queue;
            case SendFault::Broken: break;
        }
        failure_ = error;
        out_.reset();
        return Outcome::Queue;
    }

    void open(std::unique_ptr<DatagramOut> out, const frame::SessionToken& token) {
        std::lock_guard lock(mutex_);
        out_ = std::move(out);
        token_ = token;
        failure_.reset();
    }
    void renew(const frame::SessionToken& token) {
        std::lock_guard lock(mutex_);
        token_ = token;
    }
    void close() {
        std::unique_ptr<DatagramOut> gone;
        std::lock_guard lock(mutex_);
        gone = std::move(out_);
    }
    // The error number of a send that failed this way since the last call, for the relay task to end the link with.
    std::optional<int> take_failure() {
        std::lock_guard lock(mutex_);
        return std::exchange(failure_, std::nullopt);
    }

private:
    std::mutex mutex_;
    std::unique_ptr<DatagramOut> out_;
    frame::SessionToken token_{};
    std::optional<int> failure_;
};

}  // namespace varkolin::lan
