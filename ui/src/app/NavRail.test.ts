import { describe, expect, it } from "vitest";
import { badgeText } from "./NavRail";

describe("badgeText", () => {
  it.each([
    [0, null],
    [-1, null],
    [1, "۱"],
    [7, "۷"],
    [99, "۹۹"],
    [100, "۹۹+"],
    [1234, "۹۹+"],
  ])("%i → %j", (count, text) => {
    expect(badgeText(count)).toBe(text);
  });
});
