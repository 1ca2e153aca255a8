import { describe, expect, it, vi } from "vitest";
import { loadHeroMeta } from "./cache";
import { rankHeroes } from "./heroes";

vi.mock("../../shared/platform/api", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../shared/platform/api")>()),
  apiRequest: async () => [{ id: 1, name: "Axe", winRate: "52" }, { name: "no id" }, null, { id: 2, roles: "Carry" }],
}));

describe("a malformed hero list", () => {
  it("keeps the heroes with an id, with empty roles and zero rates where the reply has none", async () => {
    const heroes = await loadHeroMeta(null);
    expect(heroes.map((h) => [h.id, h.name, h.roles, h.winRate])).toEqual([
      [1, "Axe", [], 0],
      [2, "", [], 0],
    ]);
    // narrowing by a position reads every hero's roles
    expect(rankHeroes(heroes, "POS1")).toEqual([]);
  });
});
