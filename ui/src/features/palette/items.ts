// The command palette's items: actions and pages, then players, then lobbies, filtered by the query.
import type { Route } from "../../shared/state/routes";
import { rankLabel } from "../../shared/text/ranks";
import { SEPARATOR } from "../../shared/text/format";

export interface PalettePlayer {
  id: number;
  displayName: string;
  avatarUrl: string | null;
  rank: string;
  online: boolean;
}

export interface PaletteLobby {
  id: number;
  hostName: string;
  modeLabel: string;
  full: boolean;
}

export type PaletteItem =
  | { kind: "createLobby"; group: "کارها"; label: string; hint: string }
  | { kind: "page"; group: "کارها"; label: string; route: Route; icon: PageIcon }
  | { kind: "player"; group: "بازیکنها"; label: string; hint: string; player: PalettePlayer; route: Route }
  | { kind: "lobby"; group: "لابیها"; label: string; hint: string; route: Route };

export type PageIcon = "lobbies" | "players" | "meta" | "shop" | "orders" | "messages" | "profile" | "settings";

export const MAX_PLAYERS = 6;
export const MAX_LOBBIES = 4;

export function normalizeQuery(input: string): string {
  return input.trim().toLowerCase();
}

export function matches(query: string, text: string): boolean {
  return query === "" || text.toLowerCase().includes(query);
}

interface Sources {
  input: string;
  modifierKeyLabel: string;
  ownUserId: number | undefined;
  shopOn: boolean;
  friends: PalettePlayer[];
  remotePlayers: PalettePlayer[];
  lobbies: PaletteLobby[];
}

export function buildPaletteItems(s: Sources): PaletteItem[] {
  const q = normalizeQuery(s.input);
  const pages: Array<{ label: string; route: Route; icon: PageIcon }> = [
    { label: "لابیها", route: { screen: "lobbies" }, icon: "lobbies" },
    { label: "بازیکنها", route: { screen: "players" }, icon: "players" },
    { label: "متای هیروها", route: { screen: "meta" }, icon: "meta" },
    ...(s.shopOn
      ? [
          { label: "فروشگاه", route: { screen: "shop" } as Route, icon: "shop" as PageIcon },
          { label: "سفارشهای من", route: { screen: "orders" } as Route, icon: "orders" as PageIcon },
        ]
      : []),
    { label: "پیامها", route: { screen: "messages" }, icon: "messages" },
    ...(s.ownUserId !== undefined
      ? [
          {
            label: "پروفایل من",
            route: { screen: "profile", playerId: s.ownUserId } as Route,
            icon: "profile" as PageIcon,
          },
        ]
      : []),
    { label: "تنظیمات", route: { screen: "settings" }, icon: "settings" },
  ];
  const items: PaletteItem[] = [];
  if (matches(q, "ساخت لابی"))
    items.push({ kind: "createLobby", group: "کارها", label: "ساخت لابی", hint: s.modifierKeyLabel + " N" });
  for (const p of pages) if (matches(q, p.label)) items.push({ kind: "page", group: "کارها", ...p });
  if (q === "") return items;

  const seen = new Set<number>();
  const players: PaletteItem[] = [];
  for (const p of [...s.friends.filter((f) => matches(q, f.displayName)), ...s.remotePlayers]) {
    if (players.length >= MAX_PLAYERS) break;
    if (seen.has(p.id)) continue;
    seen.add(p.id);
    players.push({
      kind: "player",
      group: "بازیکنها",
      label: p.displayName,
      hint: rankLabel(p.rank),
      player: p,
      route: { screen: "profile", playerId: p.id },
    });
  }
  items.push(...players);

  const lobbies = s.lobbies.filter((l) => matches(q, l.hostName) || matches(q, l.modeLabel)).slice(0, MAX_LOBBIES);
  for (const l of lobbies) {
    items.push({
      kind: "lobby",
      group: "لابیها",
      label: "لابی " + l.hostName,
      hint: l.modeLabel + (l.full ? SEPARATOR + "پر" : ""),
      route: { screen: "lobby", lobbyId: l.id },
    });
  }
  return items;
}
