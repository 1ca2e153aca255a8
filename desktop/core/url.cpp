/*
 * Parses an absolute URL without any platform library. parse_url reads the scheme, then takes off
 * the authority (userinfo, host, port), the fragment, the query and the path, in that order. Each
 * part goes through decode, which turns percent escapes into bytes and refuses malformed escapes,
 * NUL and non-UTF-8. host_name sorts a host into a bracketed IPv6 literal, dotted IPv4 or a
 * registered name, and checks a non-ASCII name one code point at a time against refused_in_host.
 * Dot segments are resolved after decoding, so "%2E%2E" is resolved like "..".
 */
#include "url.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <varkolin/utf8.hpp>

namespace varkolin::desktop {
namespace {

bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool hex_digit(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects hex_digit to have passed. OR-ing 0x20 lowers an ASCII letter: 'B' becomes 'b', and 'b' -
// 'a' + 10 = 11.
int hex_value(char c) { return digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// The format characters (general category Cf) as ranges of code points.
constexpr std::array<std::pair<char32_t, char32_t>, 21> kFormatRanges{{
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
}};

// What a host name with letters beyond ASCII may not hold besides hidden code points: private use, code points
// that are not characters, the replacement characters, the ideographic description characters and the two
// deprecated tone marks.
bool refused_in_host(char32_t c) {
    if (hidden_code_point(c)) return true;
    // Private use: the BMP area and everything from U+F0000, which covers planes 15 and 16.
    if ((c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000) return true;
    // Noncharacters: U+FDD0..U+FDEF and the last two code points of every plane. Masking the low
    // bit catches both: 0x1FFFF & 0xFFFE == 0xFFFE.
    if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE) return true;
    // U+FFFC and U+FFFD are the replacement characters, U+2FF0..U+2FFB the ideographic description
    // characters, and U+0340/U+0341 the deprecated tone marks.
    return c == 0xFFFC || c == 0xFFFD || (c >= 0x2FF0 && c <= 0x2FFB) || c == 0x0340 || c == 0x0341;
}

// One part of the URL with its percent escapes decoded; none when an escape is malformed or the result is not
// UTF-8 or holds a NUL.
std::optional<std::string> decode(std::string_view part) {
    std::string out;
    out.reserve(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (part[i] != '%') {
            out += part[i];
            continue;
        }
        // Needs two characters after the '%', so a "%4" at the end of the part is refused.
        if (i + 2 >= part.size() || !hex_digit(part[i + 1]) || !hex_digit(part[i + 2])) return std::nullopt;
        // For example, "%C3%A9" adds the bytes 0xC3 0xA9, which is "é" in UTF-8.
        out += static_cast<char>(hex_value(part[i + 1]) * 16 + hex_value(part[i + 2]));
        i += 2;
    }
    // Checked after decoding, so an escaped "%00" or an escaped invalid byte is caught as well.
    if (out.find('\0') != std::string::npos || !valid_utf8(out)) return std::nullopt;
    return out;
}

// Dotted decimal, four numbers up to 255 without leading zeros.
bool ipv4_address(std::string_view text) {
    for (int n = 0; n < 4; ++n) {
        if (n > 0) {
            if (text.empty() || text.front() != '.') return false;
            text.remove_prefix(1);
        }
        std::size_t len = 0;
        while (len < text.size() && len < 4 && digit(text[len])) ++len;
        // Refuses a leading zero such as "01"; a lone "0" is allowed.
        if (len == 0 || len > 3 || (len > 1 && text.front() == '0')) return false;
        int value = 0;
        for (std::size_t i = 0; i < len; ++i) value = value * 10 + (text[i] - '0');
        if (value > 255) return false;
        text.remove_prefix(len);
    }
    // Any text left after the fourth number refuses the address.
    return text.empty();
}

// Eight groups of one to four hex digits separated by ":", one run of groups shortened to "::", the last two
// groups possibly written as an IPv4 address.
bool ipv6_address(std::string_view text) {
    int groups = 0;
    bool shortened = false;
    // A leading "::" counts as the one shortening, and "::" on its own is a valid address.
    if (text.starts_with("::")) {
        shortened = true;
        text.remove_prefix(2);
        if (text.empty()) return true;
    } else if (text.starts_with(":")) {
        return false;
    }
    while (true) {
        std::size_t len = 0;
        while (len < text.size() && hex_digit(text[len])) ++len;
        // Digits followed by '.' start an IPv4 tail, which stands for two groups. At most six
        // groups may come before it, or five when "::" already elides at least one.
        if (len < text.size() && text[len] == '.') {
            if (groups > (shortened ? 5 : 6) || !ipv4_address(text)) return false;
            groups += 2;
            text = {};
            break;
        }
        if (len == 0 || len > 4) return false;
        ++groups;
        text.remove_prefix(len);
        if (text.empty()) break;
        if (text.front() != ':') return false;
        text.remove_prefix(1);
        // A second ':' right after a separator marks "::", and only one is allowed.
        if (text.starts_with(":")) {
            if (shortened) return false;
            shortened = true;
            text.remove_prefix(1);
            if (text.empty()) break;
        }
        // Refuses a ninth group before it is read.
        if (groups >= 8) return false;
    }
    // With "::" at least one group must be elided: "1:2:3:4:5:6:7::" has 7 groups and passes,
    // while "1::2:3:4:5:6:7:8" has 8 and is refused.
    return shortened ? groups <= 7 : groups == 8;
}

// "[" IPv6 address ["%25" zone] "]"; the host is the address, with "%" and the decoded zone when there is one.
Result<std::string> ip_literal(std::string_view text) {
    // Every failure reports the whole bracketed text.
    const Error bad("the IPv6 address " + std::string(text) + " is not valid");
    if (text.size() < 2 || text.back() != ']') return bad;
    std::string_view address = text.substr(1, text.size() - 2);
    std::string zone;
    if (const auto pct = address.find('%'); pct != std::string_view::npos) {
        const std::string_view rest = address.substr(pct);
        // The zone must be "%25" followed by at least one character, so a bare "%25" is refused.
        if (rest.size() < 4 || !rest.starts_with("%25")) return bad;
        auto decoded = decode(rest.substr(3));
        if (!decoded) return bad;
        // The zone is decoded and joined with a single "%": "[fe80::1%25eth0]" gives
        // "fe80::1%eth0".
        zone = "%" + *decoded;
        address = address.substr(0, pct);
    }
    // Requires at least one colon in what is left once the zone is removed.
    if (address.find(':') == std::string_view::npos || !ipv6_address(address)) return bad;
    return std::string(address) + zone;
}

Result<std::string> host_name(std::string_view text) {
    if (text.starts_with("[")) return ip_literal(text);
    // Only the literal dotted form is taken as an IPv4 address here. "1.example" fails the check
    // and is handled as a name.
    if (!text.empty() && digit(text.front()) && ipv4_address(text)) return std::string(text);
    auto decoded = decode(text);
    if (!decoded) return Error("the host " + std::string(text) + " does not decode");
    // An address may not hide behind escapes, and a name holds no colon.
    if (decoded->find(':') != std::string::npos || ipv4_address(*decoded))
        return Error("the host " + std::string(text) + " is an escaped IP address");
    // A name beyond ASCII is an internationalized one: none of its characters may be one that does not show.
    const bool international =
        std::any_of(decoded->begin(), decoded->end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    // Runs only when a byte at or above 0x80 is present; names made only of ASCII skip this check.
    for (std::size_t i = 0; international && i < decoded->size();) {
        char32_t c = 0;
        const std::size_t n = decode_utf8(*decoded, i, c);  // decode() checked it is UTF-8
        if (refused_in_host(c)) return Error("the host " + std::string(text) + " holds a character that does not show");
        i += n;
    }
    return std::move(*decoded);
}

Result<std::uint16_t> port_number(std::string_view text) {
    const Error bad("the port " + std::string(text) + " is not a number up to 65535");
    if (text.empty()) return bad;
    unsigned value = 0;
    // Checked after each digit, so a long run of digits cannot wrap. Leading zeros pass
    // ("065535"), and "65536" is refused.
    for (const char c : text) {
        if (!digit(c)) return bad;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 65535) return bad;
    }
    return static_cast<std::uint16_t>(value);
}

// The path with its "." and ".." segments resolved.
std::string without_dot_segments(std::string_view in) {
    std::string out;
    const auto drop_last_segment = [&out] {
        const auto slash = out.rfind('/');
        // With no slash left in the output, the output is cleared completely.
        out.erase(slash == std::string::npos ? 0 : slash);
    };
    while (!in.empty()) {
        // Leading "../" and "./" are dropped without touching the output.
        if (in.starts_with("../")) {
            in.remove_prefix(3);
        } else if (in.starts_with("./")) {
            in.remove_prefix(2);
        } else if (in.starts_with("/./")) {
            // "/./" becomes "/", keeping the slash for the next segment.
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.starts_with("/../")) {
            // For example, "/a/b/../c": "/a" and "/b" are copied, "/../" becomes "/" and removes
            // "/b", and then "/c" is copied, giving "/a/c".
            in.remove_prefix(3);
            drop_last_segment();
        } else if (in == "/..") {
            in = "/";
            drop_last_segment();
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            // Copies one segment with its leading slash, up to the next slash.
            const auto end = in.find('/', 1);
            const std::string_view segment = in.substr(0, end);
            out += segment;
            in.remove_prefix(segment.size());
        }
    }
    return out;
}

}  // namespace

bool hidden_code_point(char32_t c) {
    // The range up to 0x20 covers the C0 controls and the space; 0x7F..0x9F covers DEL and the C1
    // controls.
    if (c <= 0x20 || (c >= 0x7F && c <= 0x9F) || unicode_space(c)) return true;
    for (const auto& [first, last] : kFormatRanges)
        if (c >= first && c <= last) return true;
    return false;
}

Result<Url> parse_url(std::string_view text) {
    // The length is checked before any other work.
    if (text.size() > kMaxUrlLength) return Error("the URL is longer than " + std::to_string(kMaxUrlLength) + " bytes");
    if (text.find('\0') != std::string_view::npos) return Error("the URL holds a NUL");
    Url url;
    std::size_t scheme_end = 0;
    // A scheme is a letter followed by letters, digits, '+', '-' or '.', so "1http:" finds no
    // scheme.
    while (scheme_end < text.size() &&
           (alpha(text[scheme_end]) || (scheme_end > 0 && (digit(text[scheme_end]) || text[scheme_end] == '+' ||
                                                           text[scheme_end] == '-' || text[scheme_end] == '.'))))
        ++scheme_end;
    if (scheme_end == 0 || scheme_end == text.size() || text[scheme_end] != ':') return Error("the URL has no scheme");
    // Lowers ASCII capitals only, which are the only letters a scheme may hold.
    for (const char c : text.substr(0, scheme_end))
        url.scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    std::string_view rest = text.substr(scheme_end + 1);

    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        // The authority ends at the first '/', '?' or '#'.
        std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
        rest.remove_prefix(authority.size());
        if (const auto at = authority.find('@'); at != std::string_view::npos) {
            url.userinfo = decode(authority.substr(0, at));
            if (!url.userinfo) return Error("the user information does not decode");
            authority.remove_prefix(at + 1);
        }
        std::size_t colon = std::string_view::npos;
        if (authority.starts_with("[")) {
            const auto bracket = authority.find(']');
            // Inside brackets a port colon counts only directly after ']'. Other text after ']'
            // stays in the host and fails ip_literal's closing-bracket check.
            if (bracket != std::string_view::npos && bracket + 1 < authority.size() && authority[bracket + 1] == ':')
                colon = bracket + 1;
        } else {
            colon = authority.find(':');
        }
        auto host = host_name(authority.substr(0, colon));
        if (!host) return std::move(host).error();
        url.host = std::move(*host);
        // "host:" with nothing after the colon leaves the port absent.
        if (colon != std::string_view::npos && colon + 1 < authority.size()) {
            auto port = port_number(authority.substr(colon + 1));
            if (!port) return std::move(port).error();
            url.port = *port;
        }
    }

    // The fragment is taken off first, so a '?' inside it stays part of the fragment.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = decode(rest.substr(hash + 1));
        if (!url.fragment) return Error("the fragment does not decode");
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        url.query = decode(rest.substr(question + 1));
        if (!url.query) return Error("the query does not decode");
        rest = rest.substr(0, question);
    }
    auto path = decode(rest);
    if (!path) return Error("the path does not decode");
    url.path = without_dot_segments(*path);
    return url;
}

}  // namespace varkolin::desktop
