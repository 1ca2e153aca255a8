#include "live_stream.hpp"

#include <algorithm>
#include <utility>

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

// Decodes one UTF-8 character of valid text at s[i]; its code point and length.
std::pair<char32_t, std::size_t> decode(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return {c, 1};
    const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    char32_t cp = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return {cp, n};
}

// Unicode's White_Space property.
bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_start(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto [cp, n] = decode(s, i);
        if (!is_space(cp)) break;
        i += n;
    }
    return s.substr(i);
}

std::string_view trim(std::string_view s) {
    s = trim_start(s);
    // Walk forward, remembering where the last non-space character ends.
    std::size_t end = 0;
    for (std::size_t i = 0; i < s.size();) {
        auto [cp, n] = decode(s, i);
        i += n;
        if (!is_space(cp)) end = i;
    }
    return s.substr(0, end);
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n;
        char32_t min;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 2, min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 3, min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4, min = 0x10000;
        } else {
            return false;
        }
        if (i + n > s.size()) return false;
        char32_t cp = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
        for (std::size_t k = 1; k < n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

// Summaries are shallow; deeper nesting is refused rather than parsed.
constexpr int max_json_depth = 64;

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
            event = trim(line.substr(6));
        } else if (line.starts_with("data:")) {
            data.push_back(trim_start(line.substr(5)));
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
            if (depth >= max_json_depth) too_deep = true;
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
