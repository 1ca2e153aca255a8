// The unit tests run each file in a VM context of its own (vitest.config: pool vmThreads). There jsdom's window
// is the whole global scope, and jsdom's crypto has no `subtle`, which the page's webview and Node both have: the
// file gets Node's Web Crypto, as it does when a test file runs in a process of its own.
import { webcrypto } from "node:crypto";

if (!globalThis.crypto?.subtle) {
  Object.defineProperty(globalThis, "crypto", { value: webcrypto, configurable: true, writable: true });
}
