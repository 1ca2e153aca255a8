// A first-in first-out queue on a ring of slots that keeps its memory: once it has grown to a burst's size, a
// steady flow through it asks the heap for nothing. The relay channels queue their messages in it in place of the
// standard deque, which takes a new block every few messages and frees one as the front passes it.
#pragma once

#include <boost/asio/experimental/channel_traits.hpp>

#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace varkolin::lan {

template <typename T>
class RingQueue {
    // Growing moves the queued values; a throwing move could lose one half-way.
    static_assert(std::is_nothrow_move_constructible_v<T>);

public:
    RingQueue() = default;
    RingQueue(RingQueue&& other) noexcept
        : slots_(std::move(other.slots_)),
          head_(std::exchange(other.head_, 0)),
          count_(std::exchange(other.count_, 0)) {}
    RingQueue& operator=(RingQueue&& other) noexcept {
        if (this != &other) {
            slots_ = std::move(other.slots_);
            head_ = std::exchange(other.head_, 0);
            count_ = std::exchange(other.count_, 0);
        }
        return *this;
    }

    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    // The slots it holds: what it can take before growing again.
    std::size_t capacity() const { return slots_.size(); }

    void push_back(T&& value) { emplace(std::move(value)); }
    void push_back(const T& value) { emplace(value); }

    // Only on a queue that is not empty.
    T& front() { return *slots_[head_]; }
    void pop_front() {
        slots_[head_].reset();
        head_ = next(head_);
        --count_;
    }

    // Empties the queue; its slots stay for the next burst.
    void clear() {
        while (count_ > 0) pop_front();
        head_ = 0;
    }

private:
    static constexpr std::size_t kFirstSlots = 16;

    template <typename U>
    void emplace(U&& value) {
        if (count_ == slots_.size()) grow();
        slots_[(head_ + count_) % slots_.size()].emplace(std::forward<U>(value));
        ++count_;
    }

    // Twice the slots, the queued values moved to the front of the new ring in their order.
    void grow() {
        std::vector<std::optional<T>> bigger(slots_.empty() ? kFirstSlots : 2 * slots_.size());
        for (std::size_t i = 0; i < count_; ++i) bigger[i] = std::move(slots_[(head_ + i) % slots_.size()]);
        slots_ = std::move(bigger);
        head_ = 0;
    }

    std::size_t next(std::size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }

    std::vector<std::optional<T>> slots_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

// Channel traits that queue a channel's messages in a RingQueue; everything else as Asio's own traits.
template <typename... Signatures>
struct RingChannelTraits : boost::asio::experimental::channel_traits<Signatures...> {
    template <typename... NewSignatures>
    struct rebind {
        using other = RingChannelTraits<NewSignatures...>;
    };
    template <typename Element>
    struct container {
        using type = RingQueue<Element>;
    };
};

}  // namespace varkolin::lan
