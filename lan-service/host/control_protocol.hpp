// The LAN service's control protocol: one JSON request and one JSON reply per line. Pure reading and writing;
// the socket server is control_server.hpp.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "engine.hpp"
#include "varkolin/result.hpp"
#include "varkolin/utf8.hpp"

namespace varkolin::lan {

// ---------------------------------------------------------------- messages

namespace request {
struct Status {};
struct Connect {
    ConnectRequest request;
};
struct Refresh {
    std::string ticket;
};
struct Disconnect {};
}  // namespace request
using Request = std::variant<request::Status, request::Connect, request::Refresh, request::Disconnect>;

// Deeper requests are refused before they are built: the reader runs in a privileged process.
inline constexpr std::size_t kMaxRequestDepth = 128;

// Reads one request line (already trimmed). The error names what was wrong and where reading stopped.
Result<Request> parse_request(std::string_view line);

// Reply lines, compact, keys sorted, ending in a line feed.
std::string ok_reply(const LanStatus& status);
std::string error_reply(std::string_view error, const LanStatus& status);

// Strips Unicode white space from both ends of a line.
inline std::string_view trim_line(std::string_view line) { return trim_unicode_space(line); }
using varkolin::valid_utf8;

}  // namespace varkolin::lan
