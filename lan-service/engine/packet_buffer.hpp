// Packet buffers that go back to where they came from: the packet path takes one for each sealed packet it queues,
// and the buffer returns to its pool when the packet is done with (sent, delivered or dropped), so a steady flow
// of packets reuses the same few buffers instead of asking the heap for each one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

namespace varkolin::lan {

class BufferPool;

// The bytes of one packet. On destruction a pooled buffer goes back to its pool. The packet path only moves
// buffers; a copy (what tests keep of a packet) holds the same bytes in a buffer of no pool.
class PacketBuffer {
public:
    PacketBuffer() = default;
    // A buffer of no pool, holding `bytes`.
    PacketBuffer(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}  // NOLINT: implicit on purpose
    PacketBuffer(const PacketBuffer& other) : bytes_(other.bytes_) {}
    PacketBuffer& operator=(const PacketBuffer& other) {
        if (this != &other) *this = PacketBuffer(other);
        return *this;
    }
    PacketBuffer(PacketBuffer&&) noexcept = default;
    PacketBuffer& operator=(PacketBuffer&& other) noexcept {
        if (this != &other) {
            release();
            bytes_ = std::move(other.bytes_);
            home_ = std::move(other.home_);
        }
        return *this;
    }
    ~PacketBuffer() { release(); }

    std::vector<std::uint8_t>& bytes() { return bytes_; }
    std::span<const std::uint8_t> view() const { return bytes_; }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    const std::uint8_t* begin() const { return bytes_.data(); }
    const std::uint8_t* end() const { return bytes_.data() + bytes_.size(); }
    friend bool operator==(const PacketBuffer& a, const std::vector<std::uint8_t>& b) { return a.bytes_ == b; }

private:
    friend class BufferPool;
    PacketBuffer(std::vector<std::uint8_t> bytes, std::shared_ptr<BufferPool> home)
        : bytes_(std::move(bytes)), home_(std::move(home)) {}
    inline void release();

    std::vector<std::uint8_t> bytes_;
    std::shared_ptr<BufferPool> home_;
};

// Keeps up to `keep` spare buffers. When none is spare a new one is made, so a burst is never refused; the buffers
// beyond `keep` coming back afterwards are freed. Any thread may take and give back: the lock is held only to move
// one buffer in or out of the spares.
class BufferPool : public std::enable_shared_from_this<BufferPool> {
public:
    static std::shared_ptr<BufferPool> create(std::size_t keep, std::size_t buffer_capacity) {
        return std::shared_ptr<BufferPool>(new BufferPool(keep, buffer_capacity));
    }

    // A buffer of `size` bytes (their contents undefined).
    PacketBuffer take(std::size_t size) {
        std::vector<std::uint8_t> bytes;
        {
            std::lock_guard lock(mutex_);
            if (!spare_.empty()) {
                bytes = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        if (bytes.capacity() == 0) bytes.reserve(buffer_capacity_);
        bytes.resize(size);
        return PacketBuffer(std::move(bytes), shared_from_this());
    }

    std::size_t spare() const {
        std::lock_guard lock(mutex_);
        return spare_.size();
    }

private:
    friend class PacketBuffer;
    BufferPool(std::size_t keep, std::size_t buffer_capacity) : keep_(keep), buffer_capacity_(buffer_capacity) {
        spare_.reserve(keep_);
    }

    void give_back(std::vector<std::uint8_t>&& bytes) {
        std::lock_guard lock(mutex_);
        if (spare_.size() < keep_) spare_.push_back(std::move(bytes));
    }

    const std::size_t keep_;
    const std::size_t buffer_capacity_;
    mutable std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> spare_;
};

void PacketBuffer::release() {
    if (!home_) return;
    home_->give_back(std::move(bytes_));
    home_.reset();
    bytes_ = {};
}

}  // namespace varkolin::lan
