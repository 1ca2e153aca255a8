/*
 * Carries calls and events between the page and the program as JSON text. read_call turns a call's
 * text into a Call, and reply_text turns a handler's Answer into the text the page's promise
 * settles on. event_script wraps an event in script that the webview runs in the page.
 * bridge_script is the page side of the same protocol: it posts calls over the channel and
 * receives events through the `_deliver` that event_script calls.
 */
#include "bridge.hpp"

namespace varkolin::desktop {

using json = nlohmann::ordered_json;

Result<Call> read_call(std::string_view message) {
    if (message.size() > kMaxCallBytes) return Error("the call is too large");
    // Refused while it is read, before anything copies or writes it out again recursively.
    bool too_deep = false;
    // With exceptions off (the last argument), bad syntax yields a discarded value instead of
    // throwing, and the callback sees each element's depth as it is read.
    json call = json::parse(
        message,
        [&](int depth, json::parse_event_t, json&) {
            if (depth > kMaxCallDepth) too_deep = true;
            // Once set, the flag stays set, so the flag, not the partly kept tree, decides the
            // result below.
            return !too_deep;
        },
        false);
    if (too_deep) return Error("the call is nested too deeply");
    if (call.is_discarded() || !call.is_object() || !call.contains("cmd") || !call["cmd"].is_string())
        return Error("a call must be a JSON object with a command name");
    // Args may be any JSON type; a call such as {"cmd":"x"} reaches check_args with an empty
    // object.
    Call out{call["cmd"].get<std::string>(), call.contains("args") ? call["args"] : json::object()};
    return out;
}

std::string reply_text(Answer answer) {
    json out;
    if (answer) {
        out["ok"] = true;
        out["value"] = std::move(answer).value();
    } else {
        out["ok"] = false;
        out["error"] = answer.error().message();
    }
    // The reply is compact and escapes non-ASCII, and invalid UTF-8 in an error's text becomes
    // U+FFFD instead of throwing.
    return out.dump(-1, ' ', true, json::error_handler_t::replace);
}

std::string event_script(std::string_view event, const json& payload) {
    // The event name is written as a JSON string literal, so quotes in it cannot end the script's
    // string early.
    return "window.__VARKOLIN__ && window.__VARKOLIN__._deliver(" +
           json(std::string(event)).dump(-1, ' ', true, json::error_handler_t::replace) + ", " +
           payload.dump(-1, ' ', true, json::error_handler_t::replace) + ");";
}

std::string_view bridge_script() {
    return R"JS((() => {
  "use strict";
  if (window.__VARKOLIN__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.varkolin;
  if (!channel) return;
  const listeners = new Map();
  const invoke = (cmd, args) =>
    channel.postMessage(JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args })).then(
      (text) => {
        const reply = JSON.parse(text);
        if (reply.ok) return reply.value;
        throw reply.error;
      },
      (e) => {
        throw String((e && e.message) || e);
      },
    );
  const listen = (event, handler) => {
    const name = String(event);
    let set = listeners.get(name);
    if (!set) {
      set = new Set();
      listeners.set(name, set);
    }
    const entry = (payload) => handler(payload, name);
    set.add(entry);
    return () => {
      set.delete(entry);
    };
  };
  const deliver = (event, payload) => {
    const set = listeners.get(event);
    if (!set) return;
    for (const entry of [...set]) {
      try {
        entry(payload);
      } catch (e) {
        console.error(e);
      }
    }
  };
  Object.defineProperty(window, "__VARKOLIN__", {
    value: Object.freeze({ invoke, listen, _deliver: deliver }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)JS";
}

}  // namespace varkolin::desktop
