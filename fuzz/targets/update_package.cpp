// The updater's package reader: the input as a downloaded package (tar, plain or gzip, through libarchive).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update_package.hpp"

using namespace varkolin::desktop;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // A small limit as well as a large one: the size checks take both ways.
    (void)read_update_package(bytes, 64);
    (void)read_update_package(bytes, 1 << 20);
    return 0;
}
