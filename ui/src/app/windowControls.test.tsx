// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ShellBridge } from "../shared/platform/shell";
import { deferred, mount, type Mounted } from "../shared/ui/testing";

const TRAY = "بستن (برنامه توی سینی سیستم باز میمونه)";
const ENDS = "بستن (برنامه کامل بسته میشه)";
const CLOCK = "بستن (برنامه کنار ساعت باز میمونه)";

let mounted: Mounted | undefined;

function unmount() {
  mounted?.unmount();
  mounted = undefined;
}

afterEach(() => {
  unmount();
  delete window.__VARKOLIN__;
  vi.resetModules();
});

// A shell whose host_present answer the test settles, and whose tray://host events it sends.
function fakeShell() {
  const answer = deferred<unknown>();
  const handlers = new Set<(p: unknown) => void>();
  const calls: string[] = [];
  const bridge: ShellBridge = {
    invoke: (cmd) => {
      calls.push(cmd);
      return cmd === "plugin:tray|host_present" ? answer.promise : Promise.resolve(null);
    },
    listen: (event, handler) => {
      if (event !== "tray://host") return () => {};
      handlers.add(handler);
      return () => handlers.delete(handler);
    },
  };
  window.__VARKOLIN__ = bridge;
  const tell = (present: boolean) => act(() => handlers.forEach((h) => h(present)));
  return { answer, tell, calls, listening: () => handlers.size };
}

// The close button's hint the title bar would show, read at every render.
async function renderHint(linux: boolean): Promise<() => string> {
  const { closeButtonLabel, useTrayHost } = await import("./windowControls");
  let hint = "";
  function Probe() {
    hint = closeButtonLabel(linux, useTrayHost());
    return null;
  }
  mounted = mount(<Probe />);
  await act(async () => {});
  return () => hint;
}

describe("the close button's hint", () => {
  it("says closing ends the program only where Linux has no tray host", async () => {
    const { closeButtonLabel } = await import("./windowControls");
    const cases: Array<[boolean, boolean | undefined, string]> = [
      [true, true, TRAY],
      [true, false, ENDS],
      [true, undefined, TRAY],
      [false, true, CLOCK],
      [false, false, CLOCK],
      [false, undefined, CLOCK],
    ];
    for (const [linux, host, label] of cases) expect(closeButtonLabel(linux, host), `${linux} ${host}`).toBe(label);
  });

  it("follows the shell's answer and then every change it tells", async () => {
    const shell = fakeShell();
    const hint = await renderHint(true);
    expect(shell.calls).toEqual(["plugin:tray|host_present"]);
    expect(hint()).toBe(TRAY);
    await act(async () => shell.answer.resolve(false));
    expect(hint()).toBe(ENDS);
    await shell.tell(true);
    expect(hint()).toBe(TRAY);
    await shell.tell(false);
    expect(hint()).toBe(ENDS);
    unmount();
    expect(shell.listening()).toBe(0);
  });

  it("keeps a change told while the question was on its way over the older answer", async () => {
    const shell = fakeShell();
    const hint = await renderHint(true);
    await shell.tell(false);
    await act(async () => shell.answer.resolve(true));
    expect(hint()).toBe(ENDS);
  });

  it("keeps the tray text where the shell cannot tell or there is no shell", async () => {
    const refusing = fakeShell();
    let hint = await renderHint(true);
    await act(async () => refusing.answer.reject("command plugin:tray|host_present not found"));
    expect(hint()).toBe(TRAY);
    unmount();
    vi.resetModules();

    const odd = fakeShell();
    hint = await renderHint(true);
    await act(async () => odd.answer.resolve(null));
    expect(hint()).toBe(TRAY);
    unmount();
    vi.resetModules();

    delete window.__VARKOLIN__;
    hint = await renderHint(true);
    expect(hint()).toBe(TRAY);
  });
});
