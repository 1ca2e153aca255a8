/*
 * Reads minisign public-key and signature files and checks a signature with libsodium.
 * parse_minisign_key turns the configured text into a key id and an Ed25519 public key, decoding
 * base64 first unless the key file's own text is given. verify_minisign splits a .minisig text
 * into its four lines, refuses a signature made with another key id, checks the signature over the
 * data (over a hash of it when prehashed), then checks the global signature over that signature
 * and the trusted comment. Only if both hold does it give back the trusted comment.
 */
#include "minisign.hpp"

#include <sodium.h>

#include <algorithm>

#include <varkolin/base64.hpp>

namespace varkolin::desktop {

namespace {

// A trailing '\r' is dropped so CRLF files read the same. For "a\r\nb\n" the lines are "a" and
// "b": the final newline adds no empty line, because the loop stops once the text is used up.
// Empty text gives no lines.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Only the first line that is neither empty nor an untrusted comment counts. Decoded, it must be
// 42 bytes: the two algorithm bytes "Ed", an 8-byte key id and a 32-byte public key.
Result<MinisignKey> key_from_file_text(std::string_view text) {
    for (auto line : lines_of(text)) {
        if (line.empty() || line.starts_with(kUntrustedPrefix)) continue;
        auto raw = decode_base64(line);
        if (!raw || raw->size() != 2 + 8 + 32) return Error("the key line is not a minisign public key");
        if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return Error("the key is not an Ed25519 minisign key");
        MinisignKey key;
        std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
        std::copy_n(raw->begin() + 10, 32, key.public_key.begin());
        return key;
    }
    return Error("no key line");
}

}  // namespace

Result<MinisignKey> parse_minisign_key(std::string_view configured) {
    // sodium_init returns 1 when libsodium is already initialised, so only a negative result is a
    // failure and each call may repeat it.
    if (sodium_init() < 0) return Error("cannot initialise libsodium");
    while (!configured.empty() && (configured.back() == '\n' || configured.back() == '\r')) configured.remove_suffix(1);
    if (configured.empty()) return Error("no update key is configured");
    // Text that starts with the comment prefix is the key file itself. Anything else is taken as
    // base64 of the whole file and decoded first.
    if (configured.starts_with(kUntrustedPrefix)) return key_from_file_text(configured);
    auto file = decode_base64(configured);
    if (!file) return Error("the update key is not base64 text");
    auto key = key_from_file_text(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
    if (!key) return std::move(key).error().context("the update key");
    return key;
}

Result<std::string> verify_minisign(const MinisignKey& key, std::string_view data, std::string_view signature_file) {
    if (sodium_init() < 0) return Error("cannot initialise libsodium");
    auto lines = lines_of(signature_file);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    // Once trailing empty lines are dropped there must be exactly four lines, in this order:
    // untrusted comment, signature, trusted comment and global signature.
    if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
        return Error("the signature is not a minisign signature file");
    const auto sig = decode_base64(lines[1]);
    // 2 algorithm bytes, 8 key-id bytes and a 64-byte signature make 74 bytes.
    if (!sig || sig->size() != 2 + 8 + crypto_sign_BYTES) return Error("the signature line is malformed");
    const auto global = decode_base64(lines[3]);
    if (!global || global->size() != crypto_sign_BYTES) return Error("the global signature line is malformed");
    // "ED" means the signature covers a hash of the data, and "Ed" means it covers the data
    // itself. Any other pair is refused.
    const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
    if (!prehashed && !((*sig)[0] == 'E' && (*sig)[1] == 'd')) return Error("unknown signature algorithm");
    if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2))
        return Error("the signature was made with another key");
    const unsigned char* signature = sig->data() + 10;

    int bad = 0;
    if (prehashed) {
        // An unkeyed crypto_generichash digest of crypto_generichash_BYTES_MAX bytes (64).
        std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(data.data()),
                           data.size(), nullptr, 0);
        bad = crypto_sign_verify_detached(signature, digest.data(), digest.size(), key.public_key.data());
    } else {
        bad = crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                          key.public_key.data());
    }
    if (bad != 0) return Error("the signature does not match the file");

    const std::string_view trusted = lines[2].substr(kTrustedPrefix.size());
    // The global signature covers the 64 signature bytes followed by the trusted comment's text. A
    // changed comment therefore fails here even when the data signature holds.
    std::vector<unsigned char> signed_text(signature, signature + crypto_sign_BYTES);
    signed_text.insert(signed_text.end(), trusted.begin(), trusted.end());
    if (crypto_sign_verify_detached(global->data(), signed_text.data(), signed_text.size(), key.public_key.data()) != 0)
        return Error("the trusted comment's signature does not match");
    return std::string(trusted);
}

}  // namespace varkolin::desktop
