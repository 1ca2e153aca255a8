/*
 * Counts the UTF-16 code units of UTF-8 text by its lead bytes.
 */
#include "token.hpp"

namespace varkolin::desktop {

std::size_t utf16_units(std::string_view utf8) {
    std::size_t units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        // Leads from 0xF0 start four-byte characters, which need a surrogate pair.
        units += (c >= 0xF0) ? 2 : 1;
    }
    return units;
}

}  // namespace varkolin::desktop
