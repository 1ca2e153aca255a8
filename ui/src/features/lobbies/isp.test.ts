// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { ISP_KEY, readRememberedIsp, rememberIsp } from "./isp";

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe("the remembered provider", () => {
  it.each([
    [null, null],
    ["MCI", "MCI"],
    ["OTHER", "OTHER"],
    ["mci", null],
    ["VODAFONE", null],
    ["", null],
  ])("reads %s as %s", (stored, expected) => {
    if (stored !== null) localStorage.setItem(ISP_KEY, stored);
    expect(readRememberedIsp()).toBe(expected);
  });

  it("writes the choice under varkolin:isp", () => {
    rememberIsp("SHATEL");
    expect(localStorage.getItem("varkolin:isp")).toBe("SHATEL");
  });

  it("gives none when storage fails and ignores failed writes", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(readRememberedIsp()).toBeNull();
    expect(() => rememberIsp("TCI")).not.toThrow();
  });
});
