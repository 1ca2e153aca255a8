// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

beforeEach(() => {
  vi.resetModules();
});
afterEach(() => {
  vi.useRealTimers();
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
