// The live feed's event stream: the body as the web service sends it, cut into blocks and read as summaries. The
// first byte sets the size of the pieces the body arrives in; the blocks must be the same whatever the pieces.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "live_stream.hpp"

using namespace varkolin::desktop;

namespace {
// Small enough that the fuzzer reaches the overflow, large enough for real summaries.
constexpr std::size_t kLimit = 4096;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t piece = data[0] % 16 + 1;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

    EventStreamCutter whole(kLimit);
    const std::vector<std::string> at_once = whole.append(body);

    EventStreamCutter cutter(kLimit);
    std::vector<std::string> pieced;
    for (std::size_t at = 0; at < body.size(); at += piece) {
        auto blocks = cutter.append(body.substr(at, piece));
        pieced.insert(pieced.end(), blocks.begin(), blocks.end());
    }
    // Overflow depends on where the pieces end; without it the blocks must not.
    if (!whole.overflowed() && !cutter.overflowed() && at_once != pieced) __builtin_trap();

    for (const auto& block : pieced) (void)parse_summary_block(block);
    (void)parse_summary_block(body);
    return 0;
}
