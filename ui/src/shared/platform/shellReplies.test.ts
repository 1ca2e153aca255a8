// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import type { CommandName } from "./commands";

afterEach(() => {
  delete window.__VARKOLIN__;
  vi.resetModules();
});

/** The shell module with a bridge that answers every command with `answer` and hands `payload` to each listener. */
async function shellAnswering(answer: unknown, payload?: unknown) {
  window.__VARKOLIN__ = {
    invoke: async () => answer,
    listen: (_event, handler) => {
      queueMicrotask(() => handler(payload));
      return () => {};
    },
  };
  return import("./shell");
}

/** The answer read as it came. */
const SAME = Symbol("same");

const idle = { ok: true, status: { state: "idle" } };
const connected = {
  ok: true,
  status: { version: "1.2.0", state: "connected", lobbyId: 7, address: "10.77.0.2", transport: "udp", rttMs: 31 },
};

describe("the shell's answers are read as the command answers", () => {
  it.each<[CommandName, unknown, unknown]>([
    ["session_token_get", "tok", SAME],
    ["session_token_get", undefined, null],
    ["autostart_get", true, SAME],
    ["plugin:window|is_maximized", false, SAME],
    ["plugin:app|version", "0.4.5", SAME],
    ["lan_probe", 42, SAME],
    ["lan_probe", null, null],
    ["popup_current", { title: "t", body: null, link: "/x" }, SAME],
    ["live_snapshot", { connected: true, summary: { unreadMessages: 2, party: 1 } }, SAME],
    ["plugin:deep-link|get_current", ["varkolin://open"], SAME],
    ["plugin:updater|check", { version: "0.5.0", date: null }, SAME],
    ["session_token_set", "anything", null],
    ["plugin:window|minimize", { odd: true }, null],
    [
      "lan_setup",
      {
        supported: true,
        installed: false,
        running: false,
        bundledVersion: "1",
        installedVersion: null,
        needsUpdate: false,
      },
      SAME,
    ],
  ])("%s answering %j", async (cmd, answer, expected) => {
    const shell = await shellAnswering(answer);
    const result = await (shell.invoke as (c: CommandName) => Promise<unknown>)(cmd);
    expect(result).toEqual(expected === SAME ? answer : expected);
  });

  it.each<[CommandName, unknown]>([
    ["session_token_get", 5],
    ["autostart_get", "yes"],
    ["plugin:window|is_maximized", undefined],
    ["plugin:app|version", null],
    ["lan_probe", -1],
    ["popup_current", { title: 3 }],
    ["live_snapshot", { connected: true, summary: { unreadMessages: "2" } }],
    ["live_snapshot", null],
    ["plugin:deep-link|get_current", ["a", 1]],
    ["plugin:updater|check", { currentVersion: "0.4.5" }],
    ["lan_setup", { supported: true }],
    ["lan_request", { ok: "yes" }],
    ["lan_request", { ok: true, status: { state: "lost" } }],
    ["lan_request", { ok: true, status: { state: "connected", lobbyId: "7" } }],
  ])("%s answering %j fails with ShellReplyError", async (cmd, answer) => {
    const shell = await shellAnswering(answer);
    const { ShellReplyError } = await import("./shellReplies");
    await expect((shell.invoke as (c: CommandName) => Promise<unknown>)(cmd)).rejects.toBeInstanceOf(ShellReplyError);
  });

  it("reads a LAN reply whole: the idle reply's absent fields as null or 0, a failure's text", async () => {
    const { readLanReply } = await import("./shellReplies");
    expect(readLanReply(idle)).toEqual({
      ok: true,
      status: {
        version: "",
        state: "idle",
        lobbyId: null,
        address: null,
        transport: null,
        rttMs: null,
        error: null,
        sent: 0,
        received: 0,
        dropped: 0,
      },
    });
    expect(readLanReply(connected)).toMatchObject({ ok: true, status: connected.status });
    expect(readLanReply({ ok: false, error: "not_installed" })).toMatchObject({ ok: false, error: "not_installed" });
  });
});

describe("the shell's events are handed on only when their payload is what the event carries", () => {
  it.each<[string, unknown, boolean]>([
    ["live://status", true, true],
    ["live://status", "true", false],
    ["notification://open", "/lobbies/3", true],
    ["notification://open", { path: "/" }, false],
    ["deep-link://new-url", ["varkolin://x"], true],
    ["deep-link://new-url", "varkolin://x", false],
    ["popup://show", { title: "t", body: "b", link: null }, true],
    ["popup://show", { body: "b" }, false],
    ["updater://progress", { event: "Progress", data: { chunkLength: 10 } }, true],
    ["updater://progress", { event: "Started", data: { contentLength: null } }, true],
    ["updater://progress", { event: "Done" }, false],
    ["live://summary", { unreadNotifications: 1, anything: [1] }, true],
    ["live://summary", [], false],
  ])("%s with %j: handed on %s", async (event, payload, handed) => {
    const shell = await shellAnswering(null, payload);
    const seen: unknown[] = [];
    await shell.listen(event as "live://status", (p) => seen.push(p));
    await new Promise((r) => setTimeout(r, 0));
    expect(seen).toEqual(handed ? [payload] : []);
  });
});
