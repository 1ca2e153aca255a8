// The hostile frames as Beast's WebSocket client ends the link on them.
#include <boost/beast/websocket/error.hpp>

#include "hostile_frames.hpp"

namespace websocket = boost::beast::websocket;

// Each frame pairs its bytes with the exact text Beast's client reports when it drops the link.
std::vector<HostileFrame> hostile_frames() {
    // Builds the expected text from Beast's own error code rather than a copied string.
    const auto text_of = [](websocket::error e) { return websocket::make_error_code(e).message(); };
    return {
        {"reserved bit", {0xC2, 0x01, 0x00}, text_of(websocket::error::bad_reserved_bits)},
        {"invalid UTF-8 in a text frame", {0x81, 0x02, 0xC3, 0x28}, text_of(websocket::error::bad_frame_payload)},
        {"unknown opcode", {0x83, 0x00}, text_of(websocket::error::bad_opcode)},
        {"close frame", {0x88, 0x02, 0x03, 0xE8}, "connection reset"},
    };
}
