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
    const { useSettingsStore } = await import("./store");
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
    const { useSettingsStore } = await import("./store");
    expect(useSettingsStore.getState()[field]).toBe(want);
  });

  it("setters store their values as the keys' texts", async () => {
    const { useSettingsStore } = await import("./store");
    const s = useSettingsStore.getState();
    s.setLite(true);
    s.setSound(false);
    s.setVolume(133);
    expect([
      localStorage.getItem("varkolin:lite"),
      localStorage.getItem("varkolin:sound"),
      localStorage.getItem("varkolin:volume"),
    ]).toEqual(["1", "0", "100"]);
    expect(useSettingsStore.getState()).toMatchObject({ lite: true, sound: false, volume: 100 });
  });
});
