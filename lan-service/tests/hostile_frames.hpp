// The frames that break the WebSocket protocol (and a close), each with the reason this system's WebSocket client
// gives when its link ends on it (relay_test_linux.cpp: Beast; relay_test_windows.cpp: WinHTTP).
#pragma once

#include <string>
#include <vector>

#include "relay_script.hpp"

struct HostileFrame {
    const char* what;
    test_relay::Bytes frame;  // as the relay writes it, unmasked
    std::string reason;
};

std::vector<HostileFrame> hostile_frames();
