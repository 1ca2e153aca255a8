// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { copyText } from "./clipboard";
import { useToastStore } from "../state/toast";

afterEach(() => {
  vi.unstubAllGlobals();
  useToastStore.setState({ toasts: [] });
});

const toasts = () => useToastStore.getState().toasts.map((t) => [t.tone, t.title]);

describe("copyText", () => {
  it.each<[string, (() => Promise<void>) | undefined, boolean | "throws", boolean]>([
    ["the clipboard takes it", () => Promise.resolve(), false, true],
    ["the clipboard refuses and the copy command works", () => Promise.reject(new Error("denied")), true, true],
    ["there is no clipboard and the copy command works", undefined, true, true],
    ["the clipboard refuses and the copy command fails", () => Promise.reject(new Error("denied")), false, false],
    ["the clipboard refuses and the copy command throws", () => Promise.reject(new Error("denied")), "throws", false],
  ])("when %s", async (_, writeText, command, copied) => {
    vi.stubGlobal("navigator", { clipboard: writeText && { writeText } });
    const exec = vi.fn(() => {
      if (command === "throws") throw new Error("no");
      return command;
    });
    document.execCommand = exec as typeof document.execCommand;
    expect(await copyText("connect 10.77.0.1")).toBe(copied);
    expect(toasts()).toEqual([copied ? ["success", "کپی شد."] : ["error", "کپی نشد؛ دستی انتخابش کن."]]);
    expect(document.querySelector("textarea")).toBeNull();
  });
});
