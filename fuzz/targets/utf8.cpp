// The UTF-8 decoder and the helpers built on it, with the rules that tie them together.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "varkolin/utf8.hpp"

using namespace varkolin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    bool all_decoded = true;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t n = decode_utf8(text, i, cp);
        if (n > 4 || i + n > text.size()) __builtin_trap();
        if (n == 0) {
            all_decoded = false;
            ++i;
            continue;
        }
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) __builtin_trap();
        i += n;
    }
    if (all_decoded != valid_utf8(text)) __builtin_trap();

    const std::string clean = sanitize_utf8(text);
    if (!valid_utf8(clean)) __builtin_trap();
    if (all_decoded && clean != text) __builtin_trap();

    const std::string_view trimmed = trim_unicode_space(text);
    if (trimmed.size() > text.size() || text.find(trimmed) == std::string_view::npos) __builtin_trap();
    // Trimming the start keeps a tail of the text, and trimming both ends keeps a head of that tail.
    const std::string_view tail = trim_unicode_space_start(text);
    if (!text.ends_with(tail) || !tail.starts_with(trimmed)) __builtin_trap();
    return 0;
}
