#include "varkolin/base64.hpp"

#include <sodium.h>

namespace varkolin {

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // Nothing decodes to nothing; the decoder is never handed the null pointers of an empty text and buffer.
    if (text.empty()) return std::vector<std::uint8_t>{};
    std::vector<std::uint8_t> out(text.size() / 4 * 3);
    std::size_t len = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(len);
    return out;
}

}  // namespace varkolin
