// The bridge's call reader: the input as the JSON text a page posts for one command call.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge.hpp"

using namespace varkolin::desktop;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto call = read_call(std::string_view(reinterpret_cast<const char*>(data), size));
    // What the reader gives is what the shell then uses: the name and the arguments' text.
    if (call) (void)call->args.dump();
    return 0;
}
