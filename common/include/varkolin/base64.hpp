// Strict base64 (the standard alphabet, padded), decoded by libsodium.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace varkolin {

// The bytes of `text` when it is the canonical standard encoding: alphabet A-Z a-z 0-9 + /, padding with "="
// to a multiple of four, no bits left over, nothing else (no white space, no line breaks). Otherwise nothing.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace varkolin
