/*
 * Decodes UTF-8 one code point at a time, classifies white space, and checks, trims and sanitizes
 * text. decode_utf8 is the one decoder all the others build on. It gives the sequence length, or 0
 * for any malformed, truncated, overlong, surrogate or out-of-range sequence.
 */
#include <varkolin/utf8.hpp>

namespace varkolin {

// The caller must keep i below s.size(), since s[i] is read unchecked.
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    char32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        len = 2, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, min = 0x800, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, min = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is malformed, not read past.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // min rejects overlong forms: E0 80 80 builds 0, below 0x800. F4 90 80 80 builds 0x110000,
    // above the limit.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

bool unicode_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000: return true;
        // U+2000 to U+200A; the zero-width U+200B and U+200C are not white space.
        default: return c >= 0x2000 && c <= 0x200A;
    }
}

bool valid_utf8(std::string_view bytes) {
    char32_t cp;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t len = decode_utf8(bytes, i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string_view trim_unicode_space_start(std::string_view s) {
    char32_t cp = 0;
    std::size_t b = 0;
    while (b < s.size()) {
        const std::size_t len = decode_utf8(s, b, cp);
        if (len == 0 || !unicode_space(cp)) break;
        b += len;
    }
    return s.substr(b);
}

std::string_view trim_unicode_space(std::string_view s) {
    s = trim_unicode_space_start(s);
    char32_t cp = 0;
    std::size_t e = s.size();
    while (e > 0) {
        std::size_t start = e - 1;
        while (start > 0 && e - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        const std::size_t len = decode_utf8(s, start, cp);
        // The decoded length must end exactly at e. With "\xE3\x80" left, the back step reaches
        // the lead byte, decoding fails as truncated, and trimming stops there.
        if (len != e - start || !unicode_space(cp)) break;
        e = start;
    }
    return s.substr(0, e);
}

std::string sanitize_utf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    char32_t cp;
    for (std::size_t i = 0; i < in.size();) {
        const std::size_t len = decode_utf8(in, i, cp);
        if (len != 0) {
            out.append(in.substr(i, len));
            i += len;
        } else {
            // Each bad byte becomes U+FFFD and decoding resumes at the next byte, so "\xC2A" turns
            // into U+FFFD followed by "A".
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

}  // namespace varkolin
