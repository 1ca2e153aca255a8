// The control server's endpoint on Windows (control_server_windows.cpp): a named pipe.
#pragma once

namespace varkolin::lan {

// The pipe's name the service answers on.
inline constexpr const char* kSocketPath = R"(\\.\pipe\varkolin-lan)";

}  // namespace varkolin::lan
