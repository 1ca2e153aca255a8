// The packet seal: ChaCha20-Poly1305 (IETF) with the lobby key; the associated data is the sealing member's octet.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varkolin::lan {

using LobbyKey = std::array<std::uint8_t, 32>;

inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kSealOverhead = kNonceSize + kTagSize;

// Must run once before any seal or open (libsodium's own set-up; safe to call repeatedly).
bool crypto_init();

// nonce ‖ ciphertext ‖ tag into `out` (resized to packet + 28), with a fresh random nonce (random_bytes: no system
// call per packet).
void seal_packet(const LobbyKey& key, std::uint8_t own_octet, std::span<const std::uint8_t> packet,
                 std::vector<std::uint8_t>& out);
// The same into a caller's buffer (for instance right behind a frame header), so a hot path need not allocate.
// Gives the sealed size, packet + 28, or 0 (nothing written) when `out` is smaller than that. The two must not
// overlap.
std::size_t seal_packet_into(const LobbyKey& key, std::uint8_t own_octet, std::span<const std::uint8_t> packet,
                             std::span<std::uint8_t> out);
// The same with a given nonce; for known-answer tests.
void seal_packet_with_nonce(const LobbyKey& key, std::uint8_t own_octet, std::span<const std::uint8_t> packet,
                            const std::array<std::uint8_t, kNonceSize>& nonce, std::vector<std::uint8_t>& out);
// The packet into `out`; false when the sealed bytes are shorter than 28 or the tag does not verify.
bool open_packet(const LobbyKey& key, std::uint8_t sender_octet, std::span<const std::uint8_t> sealed,
                 std::vector<std::uint8_t>& out);
// The same into a caller's buffer: the packet's size, or nothing when it does not open or `out` is smaller than
// the packet (sealed - 28). The two must not overlap.
std::optional<std::size_t> open_packet_into(const LobbyKey& key, std::uint8_t sender_octet,
                                            std::span<const std::uint8_t> sealed, std::span<std::uint8_t> out);

}  // namespace varkolin::lan
