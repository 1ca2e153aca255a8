// The LAN service's control socket: one JSON request and one JSON reply per line.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "engine.hpp"
#include "varkolin/result.hpp"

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

// The status as a JSON object; its keys come out in sorted order.
nlohmann::json status_to_value(const LanStatus& status);
// The status as compact JSON text with the keys in declaration order, no line feed.
std::string status_to_json(const LanStatus& status);

// Reply lines, compact, keys sorted, ending in a line feed.
std::string ok_reply(const LanStatus& status);
std::string error_reply(std::string_view error, const LanStatus& status);

// Strips Unicode white space from both ends of a line.
std::string_view trim_line(std::string_view line);
// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view bytes);

}  // namespace varkolin::lan
