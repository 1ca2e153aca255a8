// The relay frame decoder: every frame a relay may send, in a handshake, on a link, and as a probe reply.
#include <cstddef>
#include <cstdint>

#include "varkolin/frame.hpp"

using namespace varkolin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const frame::Bytes bytes(data, size);
    (void)frame::accept_handshake(bytes);
    (void)frame::accept_link(bytes);
    (void)frame::is_probe_reply(bytes, 0x0102030405060708ULL);
    return 0;
}
