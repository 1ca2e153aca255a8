// The engine's status as text: the names the diagnostics print and the log uses ("Connected", "Udp", "Some(…)",
// "None"), and the status's JSON form that the control socket answers with and the diagnostics print.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine.hpp"

namespace varkolin::lan {

// "Idle", "Connecting", "Connected", "Reconnecting", "Error".
std::string_view state_name(LanState s);
// "None" or "Some(Udp)" / "Some(Ws)".
std::string optional_transport_name(const std::optional<Transport>& t);
// "None" or "Some(42)".
std::string optional_number(const std::optional<std::uint32_t>& n);
// "None", or Some("text") with the text's quotes, backslashes and control characters escaped.
std::string optional_text(const std::optional<std::string>& value);

// The status as a JSON object; its keys come out in sorted order.
nlohmann::json status_to_value(const LanStatus& status);
// The status as compact JSON text with the keys in declaration order, no line feed.
std::string status_to_json(const LanStatus& status);

}  // namespace varkolin::lan
