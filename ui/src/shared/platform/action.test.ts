import { afterEach, describe, expect, it, vi } from "vitest";
import { ACTION_FAILED, actionFailed, runAction, setUnverifiedHandler, TEXT_SOMETHING_WRONG } from "./action";
import { ApiError } from "./api";
import { useToastStore } from "../state/toast";

afterEach(() => {
  useToastStore.setState({ toasts: [] });
  setUnverifiedHandler(null);
});

const toasts = () => useToastStore.getState().toasts.map((t) => [t.tone, t.title]);

describe("runAction", () => {
  it.each([
    ["null", null],
    ["undefined", undefined],
    ["false", false],
    ["an empty text", ""],
    ["zero", 0],
  ])("tells a successful %s result from a failure", async (_name, value) => {
    const r = await runAction(async () => value);
    expect(actionFailed(r)).toBe(false);
    expect(r).toBe(value);
  });

  it("shows the success title only when one is given", async () => {
    await runAction(async () => 1);
    expect(toasts()).toEqual([]);
    await runAction(async () => 1, "شد.");
    expect(toasts()).toEqual([["success", "شد."]]);
  });

  it.each([
    ["an ApiError", () => new ApiError("لابی پره.", 409), "لابی پره."],
    ["a plain error", () => new Error("boom"), "boom"],
    ["an error without message", () => new Error(""), TEXT_SOMETHING_WRONG],
    ["a thrown text", () => "nope", TEXT_SOMETHING_WRONG],
    ["a thrown null", () => null, TEXT_SOMETHING_WRONG],
  ])("turns %s into the failure marker and an error toast", async (_name, make, title) => {
    const r = await runAction(async () => {
      throw make();
    }, "never");
    expect(r).toBe(ACTION_FAILED);
    expect(toasts()).toEqual([["error", title]]);
  });

  it("refreshes the user only for an unfinished sign-up", async () => {
    const refresh = vi.fn();
    setUnverifiedHandler(refresh);
    await runAction(async () => {
      throw new ApiError("x", 403, { reason: "other" });
    });
    expect(refresh).not.toHaveBeenCalled();
    await runAction(async () => {
      throw new ApiError("حسابت کامل نیست.", 403, { reason: "unverified" });
    });
    expect(refresh).toHaveBeenCalledTimes(1);
  });

  it("survives a failing refresh handler", async () => {
    setUnverifiedHandler(() => {
      throw new Error("handler");
    });
    const r = await runAction(async () => {
      throw new ApiError("x", 403, { reason: "unverified" });
    });
    expect(r).toBe(ACTION_FAILED);
  });
});
