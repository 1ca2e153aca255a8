import { describe, expect, it } from "vitest";
import {
  displayRows,
  heroKindLine,
  heroTier,
  positionsFromRoles,
  rankHeroes,
  roleLabel,
  TONE_BAD,
  TONE_GOOD,
  TONE_PLAIN,
  winRateBarWidth,
  winRateTone,
  type HeroMeta,
} from "./heroes";

const hero = (id: number, name: string, winRate: number, extra: Partial<HeroMeta> = {}): HeroMeta => ({
  id,
  name,
  img: null,
  roles: [],
  primaryAttr: "str",
  attackType: "Melee",
  winRate,
  pickRate: 10,
  picks: 1000,
  ...extra,
});

describe("heroTier", () => {
  it("splits ten heroes 2 S, 2 A, 4 B, 2 C", () => {
    const tiers = Array.from({ length: 10 }, (_, i) => heroTier(i, 10));
    expect(tiers).toEqual(["S", "S", "A", "A", "B", "B", "B", "B", "C", "C"]);
  });
  it.each([
    [0, 1, "S"],
    [0, 0, "S"],
    [1, 3, "B"],
    [2, 3, "B"],
    [3, 4, "C"],
  ])("place %i of %i is %s", (index, count, tier) => {
    expect(heroTier(index, count)).toBe(tier);
  });
});

describe("positionsFromRoles", () => {
  it.each([
    [["Support", "Nuker"], ["POS5"]],
    [
      ["Carry", "Support"],
      ["POS1", "POS5"],
    ],
    [
      ["Carry", "Support", "Initiator"],
      ["POS1", "POS4"],
    ],
    [
      ["Carry", "Support", "Disabler"],
      ["POS1", "POS4"],
    ],
    [
      ["Carry", "Nuker"],
      ["POS1", "POS2"],
    ],
    [["Durable", "Disabler"], ["POS3"]],
    [
      ["Initiator", "Nuker", "Durable"],
      ["POS2", "POS3"],
    ],
    [["Escape", "Pusher"], []],
    [[], []],
  ])("%j fits %j", (roles, positions) => {
    expect(positionsFromRoles(roles)).toEqual(positions);
  });
});

describe("win-rate bar and tone", () => {
  it.each([
    [30, 6],
    [42, 6],
    [44, 200 / 18],
    [51, 50],
    [60, 100],
    [75, 100],
  ])("a rate of %d draws %d %%", (rate, width) => {
    expect(winRateBarWidth(rate)).toBeCloseTo(width);
  });
  it.each([
    [52, TONE_GOOD],
    [60, TONE_GOOD],
    [51.99, TONE_PLAIN],
    [48, TONE_PLAIN],
    [47.99, TONE_BAD],
  ])("a rate of %d has the tone %s", (rate, tone) => {
    expect(winRateTone(rate)).toBe(tone);
  });
});

describe("heroKindLine", () => {
  it.each([
    ["str", "Melee", "قدرت — نزدیکزن"],
    ["all", "Ranged", "همهکاره — دوربرد"],
    ["agi", null, "چابکی"],
    [null, "Ranged", "دوربرد"],
    [null, null, ""],
  ])("%s and %s read %j", (attr, attack, line) => {
    expect(heroKindLine(attr, attack)).toBe(line);
  });
});

describe("ranking and display order", () => {
  const list = [
    hero(1, "Axe", 50, { roles: ["Initiator", "Durable"], pickRate: 20, picks: 300 }),
    hero(2, "Lion", 55, { roles: ["Support", "Disabler"], pickRate: 5, picks: 900 }),
    hero(3, "Lich", 53, { roles: ["Support", "Nuker"], pickRate: 20, picks: 100 }),
    hero(4, "Sniper", 47, { roles: ["Carry", "Nuker"], pickRate: 30, picks: 100 }),
  ];

  it("ranks by win rate with tiers of the narrowed list", () => {
    const all = rankHeroes(list, null);
    expect(all.map((r) => [r.hero.name, r.tier])).toEqual([
      ["Lion", "S"],
      ["Lich", "A"],
      ["Axe", "B"],
      ["Sniper", "C"],
    ]);
    const pos5 = rankHeroes(list, "POS5");
    expect(pos5.map((r) => [r.hero.name, r.tier])).toEqual([["Lich", "S"]]);
  });

  it("keeps tiers and the chosen order when searching", () => {
    const ranked = rankHeroes(list, null);
    const byPickRate = displayRows(ranked, "", "pickRate");
    // equal pick rates keep the win-rate order: Lich before Axe
    expect(byPickRate.map((r) => r.hero.name)).toEqual(["Sniper", "Lich", "Axe", "Lion"]);
    const searched = displayRows(ranked, "  LI ", "pickRate");
    expect(searched.map((r) => [r.hero.name, r.tier])).toEqual([
      ["Lich", "A"],
      ["Lion", "S"],
    ]);
    expect(displayRows(ranked, "", "picks").map((r) => r.hero.name)).toEqual(["Lion", "Axe", "Lich", "Sniper"]);
    expect(displayRows(ranked, "zz", "winRate")).toEqual([]);
  });

  it("puts heroes without games in the bracket last, without a tier, and leaves them out of the others' tiers", () => {
    const unplayed = hero(5, "Pangolier", 0, { picks: 0, pickRate: 0 });
    const ranked = rankHeroes([unplayed, ...list], null);
    expect(ranked.map((r) => [r.hero.name, r.tier])).toEqual([
      ["Lion", "S"],
      ["Lich", "A"],
      ["Axe", "B"],
      ["Sniper", "C"],
      ["Pangolier", null],
    ]);
  });

  it("names the roles in Persian, and an unknown one as it comes", () => {
    expect(
      ["Carry", "Support", "Nuker", "Disabler", "Initiator", "Durable", "Escape", "Pusher", "Jungler", "Mage"].map(
        roleLabel,
      ),
    ).toEqual(["کری", "ساپورت", "نیوکر", "کنترلی", "شروعکننده", "مقاوم", "فرار", "پوشر", "جنگلر", "Mage"]);
  });

  it("leaves the service's list as it came", () => {
    const copy = list.map((h) => h.id);
    rankHeroes(list, null);
    expect(list.map((h) => h.id)).toEqual(copy);
  });
});
