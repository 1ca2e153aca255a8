// The short ways of the packet path, past the channels between the engine and the relay task.
//   In: the relay task hands each delivered packet to the connection's DeliveredPackets on its own thread, where it
//   is opened, filtered and written to the device (in batches), instead of queueing it for the event task.
//   Out: while a link allows it, the thread that reads the device sends each sealed packet to the relay itself
//   through the connection's ForwardPath, instead of queueing it for the relay task; a lone packet then wakes no
//   other thread. What the short way cannot take goes through the command channel as before.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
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

// Packets of one burst from the device sent to the relay at once, at the most.
inline constexpr std::size_t kOutboundBurst = 32;

// One datagram: head followed by tail.
struct OutDatagram {
    std::span<const std::uint8_t> head;
    std::span<const std::uint8_t> tail;
};

// A link's own way to send datagrams without waiting, from any thread (a socket connected to the relay).
class DatagramOut {
public:
    virtual ~DatagramOut() = default;
    // Sends head followed by tail as one datagram; 0 or the system's error number.
    virtual int send(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail) = 0;
    // Sends the datagrams in order until one fails: `sent` says how many went; 0 or the failing one's error number.
    virtual int send_many(std::span<const OutDatagram> datagrams, std::size_t& sent) {
        for (sent = 0; sent < datagrams.size(); ++sent)
            if (const int e = send(datagrams[sent].head, datagrams[sent].tail); e != 0) return e;
        return 0;
    }
};

// What a send refused by the system means for the link: a full socket waits, anything else ends the link.
enum class SendFault { None, Busy, Broken };
inline SendFault classify_send_error(int error) {
    switch (error) {
        case 0: return SendFault::None;
        case EAGAIN:
#if EAGAIN != EWOULDBLOCK
        case EWOULDBLOCK:
#endif
        case EINTR: return SendFault::Busy;
        default: return SendFault::Broken;
    }
}

// Held by a packet queued for the relay task for as long as it is there (until it is sent, or dropped with its
// link): while any packet of a connection is, its forward path sends nothing, so no packet overtakes one queued
// before it.
class QueuedMark {
public:
    QueuedMark() = default;
    explicit QueuedMark(std::shared_ptr<std::atomic<std::size_t>> count) : count_(std::move(count)) {
        count_->fetch_add(1, std::memory_order_relaxed);
    }
    QueuedMark(QueuedMark&&) noexcept = default;
    QueuedMark& operator=(QueuedMark&& other) noexcept {
        if (this != &other) {
            release();
            count_ = std::move(other.count_);
        }
        return *this;
    }
    QueuedMark(const QueuedMark&) = delete;
    QueuedMark& operator=(const QueuedMark&) = delete;
    ~QueuedMark() { release(); }

private:
    void release() {
        if (count_) count_->fetch_sub(1, std::memory_order_release);
        count_.reset();
    }
    std::shared_ptr<std::atomic<std::size_t>> count_;
};

// Held by a packet the service has taken on its way to the relay (queued for the relay task): a packet that goes
// unsent, wherever it ends (a full or closed channel, the back-off, a failed send, a link or task that ends with it
// still queued), counts in `dropped` as it goes. Whoever hands it to the relay counts it `sent` and settles it.
class UnsentMark {
public:
    UnsentMark() = default;
    explicit UnsentMark(std::shared_ptr<std::atomic<std::uint64_t>> dropped) : dropped_(std::move(dropped)) {}
    UnsentMark(UnsentMark&&) noexcept = default;
    UnsentMark& operator=(UnsentMark&& other) noexcept {
        if (this != &other) {
            count_dropped();
            dropped_ = std::move(other.dropped_);
        }
        return *this;
    }
    UnsentMark(const UnsentMark&) = delete;
    UnsentMark& operator=(const UnsentMark&) = delete;
    ~UnsentMark() { count_dropped(); }

    // The packet has left for the relay: it counts as dropped no more.
    void settle() { dropped_.reset(); }

private:
    void count_dropped() {
        if (dropped_) ++*dropped_;
        dropped_.reset();
    }
    std::shared_ptr<std::atomic<std::uint64_t>> dropped_;
};

// The sending thread's way to the relay while a link is up. The relay task opens it when a link that has a
// DatagramOut comes up, renews its token on a new WELCOME and closes it before the link's last frame; a send
// holds its lock only for the one non-blocking system call, so after close() no FORWARD leaves this way.
class ForwardPath {
public:
    enum class Outcome { Sent, Queue };

    // Queue: no link takes it this way now (none is up, packets queued before it are still with the relay task, the
    // socket is full, or the send failed and the link is to end): the caller queues it for the relay task, with
    // mark_queued(), and the relay task sends it or ends the link.
    // A packet sent counts in `counted` before it leaves, so a count read once the relay has it includes it; one
    // that the system refuses is taken off again.
    Outcome forward(std::uint8_t dest_octet, std::span<const std::uint8_t> sealed,
                    std::atomic<std::uint64_t>& counted) {
        std::array<std::uint8_t, frame::kForwardHeader> header;
        std::lock_guard lock(mutex_);
        if (!open_now()) return Outcome::Queue;
        frame::write_forward_header(header, token_, dest_octet);
        ++counted;
        const int error = out_->send(header, sealed);
        if (error != 0) --counted;
        switch (classify_send_error(error)) {
            case SendFault::None: return Outcome::Sent;
            case SendFault::Busy: return Outcome::Queue;
            case SendFault::Broken: break;
        }
        failure_ = error;
        out_.reset();
        return Outcome::Queue;
    }

    // One sealed packet of a burst and its destination octet.
    struct Packet {
        std::uint8_t dest_octet;
        std::span<const std::uint8_t> sealed;
    };
    // The packets in order, each as forward() would send it and count it, in as few system calls as the link
    // allows; the outcome of each into `outcomes` (as many as packets, at most kOutboundBurst).
    void forward_many(std::span<const Packet> packets, std::span<Outcome> outcomes,
                      std::atomic<std::uint64_t>& counted) {
        std::array<std::array<std::uint8_t, frame::kForwardHeader>, kOutboundBurst> headers;
        std::array<OutDatagram, kOutboundBurst> datagrams;
        const std::size_t n = std::min(packets.size(), kOutboundBurst);
        std::lock_guard lock(mutex_);
        std::size_t done = 0;
        const bool open = open_now();
        if (open) {
            for (std::size_t i = 0; i < n; ++i) {
                frame::write_forward_header(headers[i], token_, packets[i].dest_octet);
                datagrams[i] = {headers[i], packets[i].sealed};
            }
        }
        while (open && out_ && done < n) {
            std::size_t sent = 0;
            counted += n - done;
            const int error = out_->send_many(std::span(datagrams.data() + done, n - done), sent);
            if (sent < n - done) counted -= n - done - sent;
            for (std::size_t i = 0; i < sent; ++i) outcomes[done + i] = Outcome::Sent;
            done += sent;
            if (done == n) break;
            if (classify_send_error(error) == SendFault::Broken) {
                failure_ = error;
                out_.reset();
            }
            break;  // the rest goes to the relay task
        }
        for (; done < n; ++done) outcomes[done] = Outcome::Queue;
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
    // For a packet that goes to the relay task instead: this way stays shut while the packet waits there.
    QueuedMark mark_queued() { return QueuedMark(queued_); }
    // The error number of a send that failed this way since the last call, for the relay task to end the link with.
    std::optional<int> take_failure() {
        std::lock_guard lock(mutex_);
        return std::exchange(failure_, std::nullopt);
    }

private:
    // Under mutex_: a link takes packets this way and none queued before waits with the relay task.
    bool open_now() const { return out_ && queued_->load(std::memory_order_acquire) == 0; }

    std::mutex mutex_;
    std::unique_ptr<DatagramOut> out_;
    // Packets queued for the relay task and not yet sent or dropped; shared with their marks, which may outlive this.
    std::shared_ptr<std::atomic<std::size_t>> queued_ = std::make_shared<std::atomic<std::size_t>>(0);
    frame::SessionToken token_{};
    std::optional<int> failure_;
};

}  // namespace varkolin::lan
