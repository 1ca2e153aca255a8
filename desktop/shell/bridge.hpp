// The script every page of the interface gets at document start: window.__VARKOLIN__ with
//   invoke(cmd, args) -> Promise   resolves with the command's JSON result, rejects with its error text
//   listen(event, handler) -> unlisten function; handler(payload, event) runs for each event sent to the window
// Calls travel as one JSON text {"cmd", "args"} over the "varkolin" script message channel; the answer is
// {"ok": true, "value": …} or {"ok": false, "error": "…"}.
// Reading a call, the answer's text and the script that delivers an event are the same on every platform; the
// platform's webview only carries the texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <varkolin/result.hpp>

#include "answer.hpp"

namespace varkolin::desktop {

inline constexpr std::string_view kBridgeChannel = "varkolin";

std::string_view bridge_script();

// Calls larger than this are refused unread: the page never needs more, and a runaway script gains nothing.
inline constexpr std::size_t kMaxCallBytes = 4 * 1024 * 1024;
// Deeper nesting than any call needs is refused.
inline constexpr int kMaxCallDepth = 64;

struct Call {
    std::string command;
    nlohmann::ordered_json args;  // an empty object when the call gives none
};

// Reads one call's JSON text; the error is the text the page's promise rejects with.
Result<Call> read_call(std::string_view message);

// The answer's JSON text for the page: {"ok": true, "value": …}, or {"ok": false, "error": …} with the error's
// outermost text only: the causes below it stay in the program.
std::string reply_text(Answer answer);

// The script that hands `payload` to the page's listeners of `event`.
std::string event_script(std::string_view event, const nlohmann::ordered_json& payload);

}  // namespace varkolin::desktop
