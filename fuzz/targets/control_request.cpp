// The control socket's request reader: one line as a client writes it, read the way the server reads it, and the
// reply it would write for it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "control_protocol.hpp"
#include "texts.hpp"

using namespace varkolin::lan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    if (!valid_utf8(line)) return 0;  // the server drops such a line unread
    auto request = parse_request(trim_line(line));
    const LanStatus status{};
    const std::string reply =
        request ? ok_reply(status) : error_reply(text::kBadRequestPrefix + request.error().full(), status);
    if (reply.empty() || reply.back() != '\n' || !valid_utf8(reply)) __builtin_trap();
    return 0;
}
