// The packet open: bytes a relay delivers as a member's sealed packet, opened with the lobby key. Also checks
// that sealing the same bytes and opening them gives them back, and that a sealed packet opens for its sender only.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "seal.hpp"

using namespace varkolin::lan;

namespace {
LobbyKey test_key() {
    LobbyKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return key;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = crypto_init();
    if (!ready) __builtin_trap();
    static const LobbyKey key = test_key();
    const std::span<const std::uint8_t> bytes(data, size);
    std::vector<std::uint8_t> opened;
    (void)open_packet(key, 3, bytes, opened);

    std::vector<std::uint8_t> sealed;
    seal_packet(key, 3, bytes, sealed);
    if (!open_packet(key, 3, sealed, opened)) __builtin_trap();
    if (opened.size() != size || !std::equal(opened.begin(), opened.end(), data)) __builtin_trap();
    if (open_packet(key, 4, sealed, opened)) __builtin_trap();
    return 0;
}
