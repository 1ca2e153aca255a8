// The control server's endpoint on Linux (control_server_linux.cpp): a Unix stream socket.
#pragma once

namespace varkolin::lan {

// The socket file the service answers on.
inline constexpr const char* kSocketPath = "/run/varkolin-lan.sock";

}  // namespace varkolin::lan
