import { describe, expect, it } from "vitest";
import { buildPaletteItems, type PaletteLobby, type PalettePlayer } from "./items";

const player = (id: number, displayName: string, rank = "LEGEND"): PalettePlayer => ({
  id,
  displayName,
  avatarUrl: null,
  rank,
  online: true,
});
const base = { modifierKeyLabel: "Ctrl", ownUserId: 7, shopOn: false, friends: [], remotePlayers: [], lobbies: [] };

describe("palette items", () => {
  it("with an empty query lists only the actions and pages, the shop ones only while the shop is on", () => {
    const off = buildPaletteItems({
      ...base,
      input: "  ",
      friends: [player(1, "a")],
      lobbies: [{ id: 1, hostName: "a", modeLabel: "Turbo", full: false }],
    });
    expect(off.map((i) => i.label)).toEqual([
      "ساخت لابی",
      "لابیها",
      "بازیکنها",
      "متای هیروها",
      "پیامها",
      "پروفایل من",
      "تنظیمات",
    ]);
    expect(off[0]).toMatchObject({ kind: "createLobby", hint: "Ctrl N" });
    const on = buildPaletteItems({ ...base, input: "", shopOn: true });
    expect(on.map((i) => i.label)).toContain("فروشگاه");
    expect(on.map((i) => i.label)).toContain("سفارشهای من");
    expect(on.find((i) => i.label === "پروفایل من")).toMatchObject({ route: { screen: "profile", playerId: 7 } });
  });

  it("matches labels case-insensitively and lists friends before remote players, each once, at most six", () => {
    const friends = [player(1, "Sara"), player(2, "Sam"), player(3, "Bob")];
    const remote = [
      player(2, "Sam"),
      player(4, "Samira"),
      player(5, "Sami"),
      player(6, "Samson"),
      player(8, "Sadegh"),
      player(9, "Saman"),
    ];
    const items = buildPaletteItems({ ...base, input: " SA ", friends, remotePlayers: remote });
    const players = items.filter((i) => i.kind === "player");
    expect(players.map((p) => p.label)).toEqual(["Sara", "Sam", "Samira", "Sami", "Samson", "Sadegh"]);
    expect(players[0]).toMatchObject({ hint: "Legend", route: { screen: "profile", playerId: 1 } });
  });

  it("lists at most four lobbies matching the host or the mode, marking full ones", () => {
    const lobbies: PaletteLobby[] = [
      { id: 1, hostName: "Turbo King", modeLabel: "All Pick", full: false },
      { id: 2, hostName: "x", modeLabel: "Turbo", full: true },
      { id: 3, hostName: "y", modeLabel: "Captains Mode", full: false },
      ...[4, 5, 6].map((id) => ({ id, hostName: "h" + id, modeLabel: "Turbo", full: false })),
    ];
    const items = buildPaletteItems({ ...base, input: "turbo", lobbies }).filter((i) => i.kind === "lobby");
    expect(items.map((i) => [i.label, "hint" in i ? i.hint : ""])).toEqual([
      ["لابی Turbo King", "All Pick"],
      ["لابی x", "Turbo — پر"],
      ["لابی h4", "Turbo"],
      ["لابی h5", "Turbo"],
    ]);
  });

  it("gives nothing when nothing matches", () => {
    expect(buildPaletteItems({ ...base, input: "zzzz" })).toEqual([]);
  });
});
