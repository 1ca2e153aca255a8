// The updater's key and signature readers: the input as a configured key, and as a package's signature file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "minisign.hpp"

using namespace varkolin::desktop;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)parse_minisign_key(text);
    MinisignKey key;
    key.key_id = {1, 2, 3, 4, 5, 6, 7, 8};
    key.public_key.fill(0x42);
    (void)verify_minisign(key, "package", text);
    return 0;
}
