import { describe, expect, it, vi } from "vitest";
import { createHeroMetaCache, HERO_META_FRESH_MS } from "./cache";
import type { HeroMeta } from "./heroes";

const list = (name: string): HeroMeta[] => [
  { id: 1, name, img: null, roles: [], primaryAttr: "str", attackType: "Melee", winRate: 50, pickRate: 5, picks: 10 },
];

function setup() {
  let clock = 1_000_000;
  const fetchList = vi.fn(async (bracket: string) => list(bracket));
  const cache = createHeroMetaCache(fetchList, () => clock);
  return { cache, fetchList, advance: (ms: number) => (clock += ms) };
}

describe("hero meta cache", () => {
  it("asks by bracket key: the rank in lower case, or all", async () => {
    const { cache, fetchList } = setup();
    expect((await cache.load(null))[0].name).toBe("all");
    expect((await cache.load("IMMORTAL"))[0].name).toBe("immortal");
    expect(fetchList.mock.calls.map((c) => c[0])).toEqual(["all", "immortal"]);
  });

  it.each([
    [0, true],
    [HERO_META_FRESH_MS - 1, true],
    [HERO_META_FRESH_MS, false],
    [HERO_META_FRESH_MS * 3, false],
  ])("an entry %i ms old is fresh: %s", async (age, fresh) => {
    const { cache, fetchList, advance } = setup();
    await cache.load("LEGEND");
    advance(age);
    expect(cache.cached("LEGEND") !== null).toBe(fresh);
    await cache.load("LEGEND");
    expect(fetchList).toHaveBeenCalledTimes(fresh ? 1 : 2);
  });

  it("switching brackets back and forth costs no request while fresh", async () => {
    const { cache, fetchList, advance } = setup();
    await cache.load(null);
    await cache.load("HERALD");
    advance(60_000);
    await cache.load(null);
    await cache.load("HERALD");
    expect(fetchList).toHaveBeenCalledTimes(2);
    expect(cache.cached("GUARDIAN")).toBeNull();
  });

  it("stores nothing when the fetch fails", async () => {
    const { cache, fetchList } = setup();
    fetchList.mockRejectedValueOnce(new Error("offline"));
    await expect(cache.load("ARCHON")).rejects.toThrow("offline");
    expect(cache.cached("ARCHON")).toBeNull();
    await cache.load("ARCHON");
    expect(cache.cached("ARCHON")).not.toBeNull();
  });

  it("a refetch after expiry starts the ten minutes again", async () => {
    const { cache, fetchList, advance } = setup();
    await cache.load("DIVINE");
    advance(HERO_META_FRESH_MS);
    await cache.load("DIVINE");
    advance(HERO_META_FRESH_MS - 1);
    expect(cache.cached("DIVINE")).not.toBeNull();
    expect(fetchList).toHaveBeenCalledTimes(2);
  });
});
