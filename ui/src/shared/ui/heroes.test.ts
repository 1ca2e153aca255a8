import { describe, expect, it } from "vitest";
import { heroInitials, heroNameHash, portraitGradient } from "./heroes";

describe("hero portrait", () => {
  it("wraps the name hash in 32 bits", () => {
    // 31^7 overflows 32 bits; the hash must stay a signed 32-bit value and match the wrapped arithmetic
    const name = "Keeper of the Light, Keeper of the Light";
    let expected = 0n;
    for (const ch of name) expected = BigInt.asIntN(32, expected * 31n + BigInt(ch.charCodeAt(0)));
    expect(heroNameHash(name)).toBe(Number(expected));
    expect(Math.abs(heroNameHash(name))).toBeLessThanOrEqual(2 ** 31);
    expect(heroNameHash("")).toBe(0);
    expect(heroNameHash("A")).toBe(65);
    expect(heroNameHash("AB")).toBe(65 * 31 + 66);
  });
  it("takes the hue from the hash, and 40 degrees on for the second colour", () => {
    const h = Math.abs(heroNameHash("Pudge")) % 360;
    expect(portraitGradient("Pudge")).toBe(
      `linear-gradient(135deg, hsl(${h}, 45%, 34%), hsl(${(h + 40) % 360}, 50%, 22%))`,
    );
  });
  it.each([
    ["Pudge", "P"],
    ["Anti-Mage", "AM"],
    ["shadow fiend", "SF"],
    ["Keeper of the Light", "KO"],
    ["  Lina ", "L"],
    ["", ""],
  ])("%j has the initials %j", (name, initials) => {
    expect(heroInitials(name)).toBe(initials);
  });
});
