// The hostile frames as WinHTTP's WebSocket client ends the link on them. (wine's WinHTTP passes a text message
// over without checking its UTF-8, so that case is Linux's alone.)
#include "hostile_frames.hpp"

std::vector<HostileFrame> hostile_frames() {
    // WinHTTP's error for a frame that breaks the protocol.
    const std::string invalid = "The server returned an invalid or unrecognized response (winhttp error 12152)";
    return {
        {"reserved bit", {0xC2, 0x01, 0x00}, invalid},
        {"unknown opcode", {0x83, 0x00}, invalid},
        {"close frame", {0x88, 0x02, 0x03, 0xE8}, "connection reset"},
    };
}
