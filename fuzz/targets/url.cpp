// The URL parser and the opener's check built on it, with the rules their results must keep.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "capability.hpp"
#include "url.hpp"
#include "varkolin/utf8.hpp"

using namespace varkolin;
using namespace varkolin::desktop;

namespace {

// A part is clean when it holds no NUL byte and valid_utf8 accepts it.
bool clean_part(std::string_view part) { return part.find('\0') == std::string_view::npos && valid_utf8(part); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto url = parse_url(text);
    if (url) {
        const std::string& scheme = url->scheme;
        // The scheme must be a non-empty prefix of the input followed at once by ':', so "HTTP:x"
        // may give scheme "http" only because text[4] is ':'.
        if (scheme.empty() || scheme.size() >= text.size() || text[scheme.size()] != ':') __builtin_trap();
        for (std::size_t i = 0; i < scheme.size(); ++i) {
            const char c = scheme[i];
            const bool letter = c >= 'a' && c <= 'z';
            const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
            if (!(letter || (i > 0 && other))) __builtin_trap();
            // ORing with 0x20 lowercases ASCII letters and leaves digits, '+', '-' and '.'
            // unchanged, so the scheme must be the input's first characters folded to lower case
            // ('H' 0x48 becomes 'h' 0x68).
            if ((text[i] | 0x20) != c) __builtin_trap();
        }
        if (!clean_part(url->path)) __builtin_trap();
        // Optional parts are checked only when the parser reports them present.
        for (const auto* part : {&url->userinfo, &url->host, &url->query, &url->fragment})
            if (*part && !clean_part(**part)) __builtin_trap();
        // A userinfo or port is only allowed where there is a host.
        if ((url->userinfo || url->port) && !url->host) __builtin_trap();
        // Dot segments are resolved: none is left.
        for (std::size_t start = 0; start <= url->path.size();) {
            // find gives npos after the last '/'; min clamps it to the path's end.
            const std::size_t end = std::min(url->path.find('/', start), url->path.size());
            const std::string_view segment = std::string_view(url->path).substr(start, end - start);
            if (segment == "." || segment == "..") __builtin_trap();
            start = end + 1;
        }
    }
    // Whatever the opener hands on parsed whole, names its scheme and shows every character it holds.
    for (const std::string_view scheme : {"http", "https", "ts3server", "mailto", "tel"}) {
        // A scheme the opener refuses for this text imposes nothing.
        if (!url_openable(scheme, text)) continue;
        if (!url || url->scheme != scheme || text.size() > kMaxOpenUrl) __builtin_trap();
        for (std::size_t i = 0; i < text.size();) {
            char32_t c = 0;
            const std::size_t n = decode_utf8(text, i, c);
            if (n == 0 || hidden_code_point(c)) __builtin_trap();
            i += n;
        }
        // An openable mailto has no host and an '@' in its path, as in "mailto:a@b".
        if (scheme == "mailto" && (url->host || url->path.find('@') == std::string::npos)) __builtin_trap();
        if ((scheme == "http" || scheme == "https" || scheme == "ts3server") && (!url->host || url->host->empty()))
            __builtin_trap();
    }
    return 0;
}
