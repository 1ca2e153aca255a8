// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";

afterEach(() => {
  delete window.__VARKOLIN__;
  vi.resetModules();
});

describe("outside the desktop shell", () => {
  it("reads the autostart switch as off and ignores changes", async () => {
    const desktop = await import("./desktop");
    expect(await desktop.autostartBridge.get()).toBe(false);
    await expect(desktop.autostartBridge.set(true)).resolves.toBeUndefined();
  });
});

describe("inside the desktop shell", () => {
  function installBridge() {
    const calls: Array<[string, unknown]> = [];
    window.__VARKOLIN__ = {
      invoke: async (cmd, args) => {
        calls.push([cmd, args]);
        return null;
      },
      listen: async () => () => {},
    };
    return { calls };
  }

  it("clamps the volumes it pushes to 0 to 100", async () => {
    const { calls } = installBridge();
    const { syncSoundVolume } = await import("../../shared/state/settings/sound");
    const { previewSound } = await import("./desktop");
    syncSoundVolume(250);
    previewSound(-4);
    syncSoundVolume(42.4);
    await Promise.resolve();
    expect(calls).toEqual([
      ["live_set_volume", { volume: 100 }],
      ["sound_preview", { volume: 0 }],
      ["live_set_volume", { volume: 42 }],
    ]);
  });

  it("says so when the sound test cannot play", async () => {
    window.__VARKOLIN__ = {
      invoke: async () => {
        throw "no audio device";
      },
      listen: async () => () => {},
    };
    const { previewSound, TEXT_PREVIEW_FAILED } = await import("./desktop");
    const { useToastStore } = await import("../../shared/state/toast");
    previewSound(50);
    await vi.waitFor(
      () =>
        expect(useToastStore.getState().toasts.map((t) => [t.tone, t.title])).toEqual([["error", TEXT_PREVIEW_FAILED]]),
      { timeout: 30_000 },
    );
  });
});
