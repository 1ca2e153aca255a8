// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { progressCaption } from "./UpdateViews";
import { progressPercent } from "./updater";

afterEach(() => {
  delete window.__VARKOLIN__;
  vi.useRealTimers();
  vi.resetModules();
});

function fakeShell(invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>) {
  const listeners = new Map<string, (p: unknown) => void>();
  window.__VARKOLIN__ = {
    invoke,
    listen: (e, h) => {
      listeners.set(e, h);
      return () => listeners.delete(e);
    },
  };
  return listeners;
}

describe("update progress", () => {
  it.each([
    [null, null, "در حال آمادهسازی…"],
    [{ version: "1", downloaded: 10, total: null }, null, "در حال آمادهسازی…"],
    [{ version: "1", downloaded: 10, total: 0 }, null, "در حال آمادهسازی…"],
    [{ version: "1", downloaded: 333, total: 1000 }, 33, "۳۳٪ دانلود شد"],
    [{ version: "1", downloaded: 999, total: 1000 }, 100, "در حال نصب…"],
    [{ version: "1", downloaded: 1500, total: 1000 }, 100, "در حال نصب…"],
  ])("%j gives %s", (p, percent, caption) => {
    expect(progressPercent(p)).toBe(percent);
    expect(progressCaption(progressPercent(p))).toBe(caption);
  });
});

describe("update check and install through the shell", () => {
  it("outside the shell finds nothing and asks nothing", async () => {
    const { checkForUpdate } = await import("./updater");
    await expect(checkForUpdate()).resolves.toBeNull();
  });

  it("a check that fails or outlasts its limit finds nothing", async () => {
    vi.useFakeTimers();
    fakeShell(async (cmd) => (cmd === "plugin:updater|check" ? new Promise(() => {}) : null));
    const { checkForUpdate } = await import("./updater");
    const p = checkForUpdate(8_000);
    await vi.advanceTimersByTimeAsync(8_000);
    await expect(p).resolves.toBeNull();
    vi.resetModules();
    fakeShell(async () => Promise.reject("no network"));
    await expect((await import("./updater")).checkForUpdate()).resolves.toBeNull();
  });

  it("counts download progress from the shell's events, then restarts", async () => {
    const calls: string[] = [];
    let finish!: () => void;
    const listeners = fakeShell(async (cmd) => {
      calls.push(cmd);
      if (cmd === "plugin:updater|download_and_install") return new Promise<void>((r) => (finish = r));
      return null;
    });
    const { installUpdate } = await import("./updater");
    const seen: unknown[] = [];
    const p = installUpdate({ version: "0.5.0" }, (pr) => seen.push(pr));
    await vi.waitFor(() => expect(calls).toContain("plugin:updater|download_and_install"), { timeout: 30_000 });
    const send = listeners.get("updater://progress")!;
    send({ event: "Progress", data: { chunkLength: 10 } });
    send({ event: "Started", data: { contentLength: 100 } });
    send({ event: "Progress", data: { chunkLength: 40 } });
    send({ event: "Finished" });
    finish();
    await p;
    expect(seen).toEqual([
      { version: "0.5.0", downloaded: 10, total: null },
      { version: "0.5.0", downloaded: 10, total: 100 },
      { version: "0.5.0", downloaded: 50, total: 100 },
      { version: "0.5.0", downloaded: 50, total: 100 },
    ]);
    expect(calls.at(-1)).toBe("plugin:process|restart");
    expect(listeners.has("updater://progress")).toBe(false);
  });

  it("a failed download does not restart", async () => {
    const calls: string[] = [];
    fakeShell(async (cmd) => {
      calls.push(cmd);
      if (cmd === "plugin:updater|download_and_install") throw "signature mismatch";
      return null;
    });
    const { installUpdate } = await import("./updater");
    await expect(installUpdate({ version: "0.5.0" }, () => {})).rejects.toBe("signature mismatch");
    expect(calls).not.toContain("plugin:process|restart");
  });
});
