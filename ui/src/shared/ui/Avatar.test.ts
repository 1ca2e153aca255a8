import { describe, expect, it } from "vitest";
import { avatarColor, avatarInitial } from "./Avatar";

describe("avatar", () => {
  it("gives a name always the same colour of the seven", () => {
    const palette = ["#3d3cce", "#6d5dfc", "#d6453a", "#2f6bff", "#0e9f9a", "#c27c0e", "#c2306f"];
    // h = "ab" -> 97*31 + 98 = 3105; 3105 mod 7 = 4
    expect(avatarColor("ab")).toBe(palette[4]);
    expect(avatarColor("")).toBe(palette[0]);
    // long names wrap as signed 32-bit integers (without the wrap this name would give entry 0)
    expect(avatarColor("آرش".repeat(40))).toBe(palette[1]);
  });

  it.each([
    ["  arash ", "A"],
    ["آرش", "آ"],
    ["", "?"],
    ["   ", "?"],
    ["😀x", "😀"],
  ])("initial of %j is %j", (name, want) => {
    expect(avatarInitial(name)).toBe(want);
  });
});
