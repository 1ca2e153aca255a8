// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";

afterEach(() => {
  delete window.__VARKOLIN__;
  vi.unstubAllGlobals();
  vi.resetModules();
});

describe("outside the desktop shell", () => {
  it("turns the desktop features off", async () => {
    const shell = await import("./shell");
    expect(shell.inDesktopShell).toBe(false);
    await expect(shell.invoke("session_token_get")).rejects.toBeInstanceOf(shell.ShellUnavailableError);
    const stop = await shell.listen("live://summary", () => {});
    expect(typeof stop).toBe("function");
  });

  it("opens http and https links in a new tab without opener, and refuses other schemes", async () => {
    const open = vi.fn();
    vi.stubGlobal("open", open);
    const { openExternal } = await import("./shell");
    await openExternal("https://varkolin.ir/blog");
    expect(open).toHaveBeenCalledWith("https://varkolin.ir/blog", "_blank", "noopener,noreferrer");
    for (const bad of ["javascript:alert(1)", "file:///etc/passwd", "varkolin://open?link=/meta", "not a url"]) {
      await expect(openExternal(bad)).rejects.toThrow();
    }
    expect(open).toHaveBeenCalledTimes(1);
  });
});

describe("inside the desktop shell", () => {
  function installBridge(listenDelayMs = 0) {
    const calls: Array<[string, unknown]> = [];
    const handlers = new Map<string, Set<(p: unknown) => void>>();
    const unlistened: string[] = [];
    window.__VARKOLIN__ = {
      invoke: async (cmd, args) => {
        calls.push([cmd, args]);
        return null;
      },
      listen: async (event, handler) => {
        await new Promise((r) => setTimeout(r, listenDelayMs));
        if (!handlers.has(event)) handlers.set(event, new Set());
        handlers.get(event)!.add(handler);
        return () => {
          unlistened.push(event);
          handlers.get(event)!.delete(handler);
        };
      },
    };
    return { calls, handlers, unlistened };
  }

  it("asks the shell's opener for every allowed scheme, voice links included", async () => {
    const { calls } = installBridge();
    const { openExternal, inDesktopShell } = await import("./shell");
    expect(inDesktopShell).toBe(true);
    for (const url of [
      "https://x.example/",
      "http://x.example/",
      "mailto:a@b.c",
      "tel:+98",
      "ts3server://ts.example?port=9987",
    ]) {
      await openExternal(url);
    }
    await expect(openExternal("smb://share/x")).rejects.toThrow();
    expect(calls.map(([, a]) => (a as { url: string }).url)).toEqual([
      "https://x.example/",
      "http://x.example/",
      "mailto:a@b.c",
      "tel:+98",
      "ts3server://ts.example?port=9987",
    ]);
    expect(calls.every(([c]) => c === "plugin:opener|open_url")).toBe(true);
  });

  it("a subscription ended before the shell confirmed it is ended once it arrives, and delivers nothing", async () => {
    vi.useFakeTimers();
    const { handlers, unlistened } = installBridge(50);
    const { subscribe } = await import("./shell");
    const got: unknown[] = [];
    const stop = subscribe("deep-link://new-url", (p) => got.push(p));
    stop();
    await vi.advanceTimersByTimeAsync(60);
    expect(unlistened).toEqual(["deep-link://new-url"]);
    expect(handlers.get("deep-link://new-url")?.size ?? 0).toBe(0);
    expect(got).toEqual([]);
    vi.useRealTimers();
  });
});
