// The live feed's stream rules, without I/O: cutting the event stream into blocks and reading a summary block.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace varkolin::desktop {

// Cuts an event stream into event blocks at every pair of line feeds, keeping at most `limit` bytes of an
// unfinished block.
class EventStreamCutter {
public:
    explicit EventStreamCutter(std::size_t limit) : limit_(limit) {}
    // Appends one piece of the body; the complete blocks it finishes, in order. Nothing (and overflowed() true)
    // once the unfinished part grows past the limit.
    std::vector<std::string> append(std::string_view piece);
    bool overflowed() const { return overflowed_; }
    void reset() {
        buffer_.clear();
        scanned_ = 0;
        overflowed_ = false;
        after_cr_ = false;
    }

private:
    std::size_t limit_;
    std::string buffer_;
    std::size_t scanned_ = 0;  // bytes of buffer_ already searched for the pair
    bool overflowed_ = false;
    bool after_cr_ = false;  // the last byte taken was a CR
};

// The JSON value of a `summary` event block; none for any other or unreadable block.
std::optional<nlohmann::ordered_json> parse_summary_block(std::string_view block);

// The newest-unread time last seen by a feed task: not yet seen, seen without a value, or a text.
struct LastUnread {
    bool seen = false;
    std::optional<std::string> value;
};
// The summary part of the alert rule (the window test comes after it): not the task's first summary, a time now,
// and none before or a later time (byte order).
bool unread_advanced(const LastUnread& before, const std::optional<std::string>& now);

}  // namespace varkolin::desktop
