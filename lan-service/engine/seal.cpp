/*
 * Seals and opens lobby packets with libsodium's ChaCha20-Poly1305 (IETF). Every seal goes through
 * seal_with_nonce, which writes the nonce and then the ciphertext and tag behind it. seal_packet
 * sizes a vector and hands it to seal_packet_into, which draws a fresh nonce from the calling
 * thread's random buffer, while seal_packet_with_nonce takes the caller's nonce. open_packet
 * likewise sizes a vector, calls open_packet_into, and empties the vector on failure. crypto_init
 * must succeed before any of them runs.
 */
#include "seal.hpp"

#include <sodium.h>

#include "random.hpp"

namespace varkolin::lan {
namespace {

// `out` holds at least packet + 28 bytes.
void seal_with_nonce(const LobbyKey& key, std::uint8_t own_octet, std::span<const std::uint8_t> packet,
                     const std::uint8_t* nonce, std::uint8_t* out) {
    std::copy(nonce, nonce + kNonceSize, out);
    unsigned long long written = 0;
    // The nonce is read back from the first 12 bytes of out. The sender's octet is the one-byte
    // associated data, so an open under any other octet fails. A 100-byte packet fills bytes 12 to
    // 127, 128 in all.
    crypto_aead_chacha20poly1305_ietf_encrypt(out + kNonceSize, &written, packet.data(), packet.size(), &own_octet, 1,
                                              nullptr, out, key.data());
}

}  // namespace

bool crypto_init() { return sodium_init() >= 0; }

void seal_packet_with_nonce(const LobbyKey& key, std::uint8_t own_octet, std::span<const std::uint8_t> packet,
                            const std::array<std::uint8_t, kNonceSize>& nonce, std::vector<std::uint8_t>& out) {
    out.resize(packet.size() + kSealOverhead);
    seal_with_nonce(key, own_octet, packet, nonce.data(), out.data());
}

std::size_t seal_packet_into(const LobbyKey& key, std::uint8_t own_octet, std::span<const std::uint8_t> packet,
                             std::span<std::uint8_t> out) {
    const std::size_t sealed = packet.size() + kSealOverhead;
    if (out.size() < sealed) return 0;
    std::array<std::uint8_t, kNonceSize> nonce;
    random_bytes(nonce);
    seal_with_nonce(key, own_octet, packet, nonce.data(), out.data());
    return sealed;
}

void seal_packet(const LobbyKey& key, std::uint8_t own_octet, std::span<const std::uint8_t> packet,
                 std::vector<std::uint8_t>& out) {
    // The result can be ignored because out was just sized to fit exactly.
    out.resize(packet.size() + kSealOverhead);
    (void)seal_packet_into(key, own_octet, packet, out);
}

std::optional<std::size_t> open_packet_into(const LobbyKey& key, std::uint8_t sender_octet,
                                            std::span<const std::uint8_t> sealed, std::span<std::uint8_t> out) {
    // The size check comes first, so the unsigned subtraction cannot wrap on sealed input shorter
    // than 28 bytes.
    if (sealed.size() < kSealOverhead || out.size() < sealed.size() - kSealOverhead) return std::nullopt;
    unsigned long long written = 0;
    const int rc = crypto_aead_chacha20poly1305_ietf_decrypt(out.data(), &written, nullptr, sealed.data() + kNonceSize,
                                                             sealed.size() - kNonceSize, &sender_octet, 1,
                                                             sealed.data(), key.data());
    if (rc != 0) return std::nullopt;
    return sealed.size() - kSealOverhead;
}

bool open_packet(const LobbyKey& key, std::uint8_t sender_octet, std::span<const std::uint8_t> sealed,
                 std::vector<std::uint8_t>& out) {
    if (sealed.size() < kSealOverhead) return false;
    out.resize(sealed.size() - kSealOverhead);
    if (!open_packet_into(key, sender_octet, sealed, out)) {
        // On failure the vector is emptied, so the caller sees no packet bytes.
        out.clear();
        return false;
    }
    return true;
}

}  // namespace varkolin::lan
