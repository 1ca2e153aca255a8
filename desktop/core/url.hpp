// URLs the client takes from outside (the page's opener, start arguments, the web view's addresses): split into
// their parts by the generic syntax, without any platform's URL library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <varkolin/result.hpp>

namespace varkolin::desktop {

// The longest URL parse_url reads: longer than any one start argument or address the client is handed.
inline constexpr std::size_t kMaxUrlLength = 128 * 1024;

// An absolute URL's parts, percent-decoded.
struct Url {
    std::string scheme{};                   // in lower case
    std::optional<std::string> userinfo{};  // the authority's part before its first "@"
    std::optional<std::string> host{};      // present when the URL has an authority ("//"), which may name none
    std::optional<std::uint16_t> port{};    // absent when the authority has none or an empty one
    std::string path{};                     // with its "." and ".." segments resolved
    std::optional<std::string> query{};     // after the first "?"
    std::optional<std::string> fragment{};  // after the first "#"
};

// Parses `text` as an absolute URL (scheme ":" ["//" authority] path ["?" query] ["#" fragment]), at most
// kMaxUrlLength bytes. Every part must decode (each "%" followed by two hex digits) to UTF-8 without NUL. A host
// is a registered name, an IPv4 address or a bracketed IPv6 address (with a zone as "%25" and its name); a name
// that only decodes to an IP address or a colon is refused, and a name with letters beyond ASCII may hold no blank,
// control, format, private-use or replacement character. A port is digits up to 65535.
Result<Url> parse_url(std::string_view text);

// A code point that does not show or that changes how the text around it shows: a control character, white space
// (U+0020, U+00A0, the line and paragraph separators, ...) or a format character (direction marks and overrides,
// zero-width characters, the soft hyphen, the byte order mark, tags, ...).
bool hidden_code_point(char32_t c);

}  // namespace varkolin::desktop
