/*
 * Seals and opens relay packets with libsodium's ChaCha20-Poly1305 (IETF) AEAD under the lobby
 * key. A sealed packet is the nonce followed by the ciphertext and its tag. The sender's one-byte
 * octet is bound as associated data, so a packet opens only under the octet that sealed it.
 * crypto_init must succeed before any sealing or opening.
 */
#include "crypto.hpp"

#include <sodium.h>

namespace varkolin::lan {

bool crypto_init() { return sodium_init() >= 0; }

void seal_packet_with_nonce(const LobbyKey& key, std::uint8_t own_octet, std::span<const std::uint8_t> packet,
                            const std::array<std::uint8_t, kNonceSize>& nonce, std::vector<std::uint8_t>& out) {
    out.resize(packet.size() + kSealOverhead);
    std::copy(nonce.begin(), nonce.end(), out.begin());
    unsigned long long written = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(out.data() + kNonceSize, &written, packet.data(), packet.size(),
                                              &own_octet, 1, nullptr, nonce.data(), key.data());
}

void seal_packet(const LobbyKey& key, std::uint8_t own_octet, std::span<const std::uint8_t> packet,
                 std::vector<std::uint8_t>& out) {
    std::array<std::uint8_t, kNonceSize> nonce;
    // A fresh random nonce for each packet keeps two packets under one lobby key from sharing a
    // nonce.
    randombytes_buf(nonce.data(), nonce.size());
    seal_packet_with_nonce(key, own_octet, packet, nonce, out);
}

bool open_packet(const LobbyKey& key, std::uint8_t sender_octet, std::span<const std::uint8_t> sealed,
                 std::vector<std::uint8_t>& out) {
    // Shorter input is refused before the nonce or the ciphertext is read.
    if (sealed.size() < kSealOverhead) return false;
    out.resize(sealed.size() - kSealOverhead);
    unsigned long long written = 0;
    const int rc = crypto_aead_chacha20poly1305_ietf_decrypt(out.data(), &written, nullptr,
                                                             sealed.data() + kNonceSize, sealed.size() - kNonceSize,
                                                             &sender_octet, 1, sealed.data(), key.data());
    // A wrong key, a wrong sender octet or any altered byte fails the tag; out is emptied so no
    // unverified bytes are left in it.
    if (rc != 0) {
        out.clear();
        return false;
    }
    return true;
}

}  // namespace varkolin::lan
