// The updater's key and signature readers, and what runs once a signature is good.
//   The whole input, read as a configured key and as a package's signature file checked against a key of the
//   target's own (it fails at the key or the signature).
//   The input as a package its publisher signed: the first byte chooses the signature's form (bit 0: prehashed) and
//   the file's layout (bit 1: CR LF line ends, bit 2: blank lines after the last), the first line after it is the
//   trusted comment, the rest the package. The target signs it with a fixed key pair of its own, as minisign would:
//   the file must verify and give the trusted comment back, the same file must be refused for another package or
//   with another trusted comment, and the package is then read as the updater reads a verified one.
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "minisign.hpp"
#include "update_package.hpp"

using namespace varkolin::desktop;

namespace {

// The largest program a signed package is read with here.
constexpr std::size_t kPackageLimit = 1024 * 1024;

// The target's signing key: fixed, so that a finding can be replayed.
struct SigningKey {
    MinisignKey key;
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};

    SigningKey() {
        if (sodium_init() < 0) __builtin_trap();
        std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
        for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<unsigned char>(i + 1);
        crypto_sign_seed_keypair(key.public_key.data(), secret.data(), seed.data());
        key.key_id = {'f', 'u', 'z', 'z', 'k', 'e', 'y', '1'};
    }
};

const SigningKey& signing_key() {
    static const SigningKey k;
    return k;
}

std::string base64(const unsigned char* bytes, std::size_t size) {
    std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

// A minisign signature file of `package` with `trusted_comment`, signed with the target's key.
std::string sign(std::string_view package, std::string_view trusted_comment, bool prehashed, std::string_view eol,
                 bool trailing_blank_lines) {
    const SigningKey& k = signing_key();
    std::array<unsigned char, 2 + 8 + crypto_sign_BYTES> sig{};
    sig[0] = 'E';
    sig[1] = prehashed ? 'D' : 'd';
    std::copy(k.key.key_id.begin(), k.key.key_id.end(), sig.begin() + 2);
    unsigned char* signature = sig.data() + 10;
    const auto* bytes = reinterpret_cast<const unsigned char*>(package.data());
    if (prehashed) {
        std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(), bytes, package.size(), nullptr, 0);
        crypto_sign_detached(signature, nullptr, digest.data(), digest.size(), k.secret.data());
    } else {
        crypto_sign_detached(signature, nullptr, bytes, package.size(), k.secret.data());
    }
    std::string global_text(reinterpret_cast<const char*>(signature), crypto_sign_BYTES);
    global_text.append(trusted_comment);
    std::array<unsigned char, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_text.data()),
                         global_text.size(), k.secret.data());

    std::string file = "untrusted comment: signature from the fuzz target's key";
    file.append(eol).append(base64(sig.data(), sig.size())).append(eol);
    file.append("trusted comment: ").append(trusted_comment).append(eol);
    file.append(base64(global.data(), global.size())).append(eol);
    if (trailing_blank_lines) file.append(eol).append(eol);
    return file;
}

void read_as_signed_package(std::string_view input) {
    if (input.empty()) return;
    const auto flags = static_cast<unsigned char>(input.front());
    input.remove_prefix(1);
    const auto lf = input.find('\n');
    const std::string_view comment = input.substr(0, lf);
    const std::string_view package = lf == std::string_view::npos ? std::string_view() : input.substr(lf + 1);
    const std::string_view eol = (flags & 2U) != 0 ? "\r\n" : "\n";
    const std::string file = sign(package, comment, (flags & 1U) != 0, eol, (flags & 4U) != 0);
    const MinisignKey& key = signing_key().key;

    // A reader strips one CR before each line feed, so a comment ending in CR survives only CR LF line ends.
    const bool survives = !comment.ends_with('\r') || eol == "\r\n";
    auto trusted = verify_minisign(key, package, file);
    if (static_cast<bool>(trusted) != survives || (trusted && *trusted != comment)) __builtin_trap();

    const std::string other_package = std::string(package) + "x";
    if (verify_minisign(key, other_package, file)) __builtin_trap();
    std::string other_comment = file;
    other_comment.insert(file.find("\ntrusted comment: ") + std::string_view("\ntrusted comment: ").size(), "x");
    if (verify_minisign(key, package, other_comment)) __builtin_trap();

    if (trusted) (void)read_update_package(package, kPackageLimit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)parse_minisign_key(text);
    MinisignKey key;
    key.key_id = {1, 2, 3, 4, 5, 6, 7, 8};
    key.public_key.fill(0x42);
    (void)verify_minisign(key, "package", text);
    read_as_signed_package(text);
    return 0;
}
