// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

beforeEach(() => {
  localStorage.clear();
  vi.resetModules();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("stored settings", () => {
  it.each([
    [null, 80],
    ["250", 100],
    ["-3", 0],
    ["42.6", 43],
    ["abc", 80],
    ["", 80],
    ["Infinity", 80],
  ])("volume %j reads as %d", async (stored, want) => {
    if (stored !== null) localStorage.setItem("varkolin:volume", stored);
    const { useSettingsStore } = await import("./settings");
    expect(useSettingsStore.getState().volume).toBe(want);
  });

  it.each([
    ["varkolin:lite", null, "lite", false],
    ["varkolin:lite", "1", "lite", true],
    ["varkolin:lite", "true", "lite", false],
    ["varkolin:sound", null, "sound", true],
    ["varkolin:sound", "0", "sound", false],
    ["varkolin:sound", "yes", "sound", false],
  ] as const)("%s = %j reads %s as %s", async (key, stored, field, want) => {
    if (stored !== null) localStorage.setItem(key, stored);
    const { useSettingsStore } = await import("./settings");
    expect(useSettingsStore.getState()[field]).toBe(want);
  });

  it("setters store their values as the keys' texts", async () => {
    const { useSettingsStore } = await import("./settings");
    const s = useSettingsStore.getState();
    s.setLite(true);
    s.setSound(false);
    s.setVolume(133);
    expect([localStorage.getItem("varkolin:lite"), localStorage.getItem("varkolin:sound"), localStorage.getItem("varkolin:volume")]).toEqual(["1", "0", "100"]);
    expect(useSettingsStore.getState()).toMatchObject({ lite: true, sound: false, volume: 100 });
  });
});

describe("toasts", () => {
  it("keeps the newest four and drops each 4,500 ms after it was pushed", async () => {
    vi.useFakeTimers();
    const { useToastStore, showToast } = await import("./toast");
    for (let i = 1; i <= 5; i++) {
      showToast("info", "t" + i);
      vi.advanceTimersByTime(1_000);
    }
    expect(useToastStore.getState().toasts.map((t) => t.title)).toEqual(["t2", "t3", "t4", "t5"]);
    expect(useToastStore.getState().toasts.map((t) => t.id)).toEqual([2, 3, 4, 5]);
    vi.advanceTimersByTime(500); // t2 is 4,500 ms old
    expect(useToastStore.getState().toasts.map((t) => t.title)).toEqual(["t3", "t4", "t5"]);
    useToastStore.getState().dismiss(4);
    vi.advanceTimersByTime(3_000);
    expect(useToastStore.getState().toasts.map((t) => t.title)).toEqual([]);
  });
});
