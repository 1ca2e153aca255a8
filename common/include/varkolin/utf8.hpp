#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varkolin {

// Decodes the code point at s[i]; gives its length, or 0 for a malformed sequence (overlong forms, surrogates and
// anything above U+10FFFF are malformed).
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp);

// White space in the Unicode sense.
bool unicode_space(char32_t c);

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view bytes);

// Strips Unicode white space from the start only.
std::string_view trim_unicode_space_start(std::string_view s);
// Strips Unicode white space from both ends.
std::string_view trim_unicode_space(std::string_view s);

// The text with every byte that does not start a well-formed sequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view in);

}  // namespace varkolin
