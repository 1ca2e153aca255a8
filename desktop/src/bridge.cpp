/*
 * Supplies the page script as one raw string literal. The script puts `window.__VARKOLIN__` on the
 * window once, and only where the WebKit message handler named "varkolin" is present.
 */
#include "bridge.hpp"

namespace varkolin::desktop {

std::string_view bridge_script() {
    // When the global already exists, or the channel is missing, the script does nothing. invoke
    // parses the reply text and throws `reply.error` when `ok` is false; a failed post rejects
    // with the error's message text. deliver runs over a copy of the listener set, so a handler
    // that unlistens during delivery does not disturb the loop; a handler that throws is logged
    // and the others still run. The global is frozen, not writable and not configurable, so the
    // page cannot replace it.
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
