// The script every page of the interface gets at document start: window.__VARKOLIN__ with
//   invoke(cmd, args) -> Promise   resolves with the command's JSON result, rejects with its error text
//   listen(event, handler) -> unlisten function; handler(payload, event) runs for each event sent to the window
// Calls travel as one JSON text {"cmd", "args"} over the "varkolin" script message channel; the answer is
// {"ok": true, "value": …} or {"ok": false, "error": "…"}.
#pragma once

#include <string_view>

namespace varkolin::desktop {

inline constexpr std::string_view bridge_channel = "varkolin";

std::string_view bridge_script();

}  // namespace varkolin::desktop
