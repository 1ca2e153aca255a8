#include "live_stream.hpp"

#include <algorithm>
#include <utility>

#include <varkolin/utf8.hpp>

namespace varkolin::desktop {

using json = nlohmann::ordered_json;

std::vector<std::string> EventStreamCutter::append(std::string_view piece) {
    std::vector<std::string> blocks;
    if (overflowed_) return blocks;
    // The stream's three line ends (CR LF, LF, CR) all become LF, so a blank line is always a pair of LFs. A CR
    // at a piece's end may be the first half of a CR LF: the LF that opens the next piece is then dropped.
    for (const char c : piece) {
        const bool second_half = after_cr_ && c == '\n';
        after_cr_ = c == '\r';
        if (!second_half) buffer_.push_back(after_cr_ ? '\n' : c);
    }
    std::size_t start = 0;
    while (true) {
        // A pair may straddle the previous piece's end: search from one byte before the unsearched part.
        const std::size_t from = std::max(start, scanned_ > 0 ? scanned_ - 1 : 0);
        const std::size_t pair = buffer_.find("\n\n", from);
        if (pair == std::string::npos) break;
        blocks.emplace_back(buffer_, start, pair - start);
        start = pair + 2;
        scanned_ = start;
    }
    buffer_.erase(0, start);
    scanned_ = buffer_.size();
    if (buffer_.size() > limit_) {
        overflowed_ = true;
        buffer_.clear();
        buffer_.shrink_to_fit();
        scanned_ = 0;
    }
    return blocks;
}

namespace {

// Summaries are shallow; deeper nesting is refused rather than parsed.
constexpr int kMaxJsonDepth = 64;

}  // namespace

std::optional<json> parse_summary_block(std::string_view block) {
    if (!valid_utf8(block)) return std::nullopt;
    std::string_view event = "message";
    std::vector<std::string_view> data;
    std::size_t pos = 0;
    while (pos <= block.size()) {
        const std::size_t nl = block.find('\n', pos);
        std::string_view line = block.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with("event:")) {
            event = trim_unicode_space(line.substr(6));
        } else if (line.starts_with("data:")) {
            data.push_back(trim_unicode_space_start(line.substr(5)));
        }
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    if (event != "summary" || data.empty()) return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i > 0) text += '\n';
        text += data[i];
    }
    bool too_deep = false;
    json value = json::parse(
        text,
        [&](int depth, json::parse_event_t, json&) {
            if (depth >= kMaxJsonDepth) too_deep = true;
            return !too_deep;
        },
        false);
    if (value.is_discarded() || too_deep) return std::nullopt;
    return value;
}

bool unread_advanced(const LastUnread& before, const std::optional<std::string>& now) {
    if (!before.seen || !now) return false;
    // std::string compares through char_traits<char>, which orders bytes as unsigned values.
    return !before.value || *now > *before.value;
}

}  // namespace varkolin::desktop
