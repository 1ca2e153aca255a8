// minisign files: the update key (a public-key file) and a package's signature file, read and checked with
// libsodium.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include <varkolin/result.hpp>

namespace varkolin::desktop {

struct MinisignKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> public_key{};
};

// The key as configured: base64 of a minisign public-key file (comment line, key line). The key file's own text
// is accepted too.
Result<MinisignKey> parse_minisign_key(std::string_view configured);

// Checks `signature_file` (the text of a .minisig file) over `data`: key id, the signature (prehashed "ED" or
// plain "Ed") and the global signature over the signature and its trusted comment. Gives the trusted comment.
Result<std::string> verify_minisign(const MinisignKey& key, std::string_view data, std::string_view signature_file);

}  // namespace varkolin::desktop
