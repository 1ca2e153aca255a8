// Pure lobby rules: who may join with which position, the five seats of a standard lobby, rank arithmetic of LAN
// teams, the quick-match query, and the list's filters, sort keys and figures.
import { isLobbyFull, type Lobby, type LobbyRoom } from "./records";
import { rankLabel } from "../../shared/text/ranks";
import { isPosition, POSITIONS, type Position } from "./vocab";

/** The positions a user may ask to join a standard lobby with; none for a LAN lobby. */
export function joinablePositions(lobby: Lobby): string[] {
  if (lobby.kind === "LAN") return [];
  if (Array.isArray(lobby.joinPositions)) return lobby.joinPositions;
  if (lobby.neededPositions.length > 0) return lobby.openPositions;
  return POSITIONS.filter((p) => p !== lobby.hostPosition && !lobby.filledPositions.includes(p));
}

/** HERALD to IMMORTAL; UNRANKED has no place in it. */
const RANKED_ORDER = ["HERALD", "GUARDIAN", "CRUSADER", "ARCHON", "LEGEND", "ANCIENT", "DIVINE", "IMMORTAL"];
const TIERS_PER_RANK = 5;
const DEFAULT_TIER = 3;
const TOP = RANKED_ORDER.length - 1;

export function rankScore(rank: string, tier?: number | null): number | undefined {
  const index = RANKED_ORDER.indexOf(rank);
  if (index < 0) return undefined;
  if (index === TOP) return index * TIERS_PER_RANK + TIERS_PER_RANK;
  return index * TIERS_PER_RANK + (tier ?? DEFAULT_TIER);
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function averageRankLabel(players: ReadonlyArray<{ rank: string; rankTier?: number | null }>): string {
  const scores = players.map((p) => rankScore(p.rank, p.rankTier)).filter((s): s is number => s !== undefined);
  if (scores.length === 0) return "—";
  const mean = scores.reduce((a, b) => a + b, 0) / scores.length;
  const r = clamp(Math.floor((mean - 1) / TIERS_PER_RANK), 0, TOP);
  const label = rankLabel(RANKED_ORDER[r]);
  if (r === TOP) return label;
  // Math.round rounds halves upward, as the label wants
  return label + " " + clamp(Math.round(mean - r * TIERS_PER_RANK), 1, TIERS_PER_RANK);
}

export type SeatState =
  | { kind: "host"; userId: number }
  | { kind: "member"; userId: number | null; memberId: number | null }
  | { kind: "open"; requests: number }
  | { kind: "unused" };

export interface Seat {
  position: Position;
  state: SeatState;
}

interface SeatedMember {
  position: string | null;
  userId: number | null;
  memberId: number | null;
}

/** The five seats of a standard lobby, POS1 to POS5. */
export function computeSeats(lobby: Lobby, room: LobbyRoom | null | undefined, preferred?: string | null): Seat[] {
  const wanted: Position[] =
    lobby.neededPositions.length > 0
      ? lobby.neededPositions.filter(isPosition)
      : POSITIONS.filter((p) => p !== lobby.hostPosition);

  const members: SeatedMember[] = room
    ? room.accepted.map((m) => ({ position: m.position, userId: m.userId, memberId: m.memberId }))
    : [
        ...lobby.filledPositions.map((p) => ({ position: p, userId: null, memberId: null })),
        ...Array.from({ length: Math.max(0, lobby.memberCount - 1 - lobby.filledPositions.length) }, () => ({
          position: null,
          userId: null,
          memberId: null,
        })),
      ];

  const taken = new Map<string, SeatState>();
  taken.set(lobby.hostPosition, { kind: "host", userId: lobby.host.id });
  const seat = (p: string, m: SeatedMember) => taken.set(p, { kind: "member", userId: m.userId, memberId: m.memberId });

  const waiting: SeatedMember[] = [];
  for (const m of members) {
    if (m.position && (wanted as string[]).includes(m.position) && !taken.has(m.position)) seat(m.position, m);
    else waiting.push(m);
  }
  for (const m of waiting) {
    const free = wanted.find((p) => !taken.has(p)) ?? POSITIONS.find((p) => !taken.has(p));
    if (free) seat(free, m);
  }

  const requests = (p: string) => room?.pending.filter((r) => r.position === p).length ?? 0;
  const score = (p: string) => (requests(p) > 0 ? 2 : 0) + (p === preferred ? 1 : 0);
  const open = wanted
    .filter((p) => !taken.has(p))
    .map((p, i) => ({ p, i, s: score(p) }))
    .sort((a, b) => b.s - a.s || a.i - b.i)
    .slice(0, Math.max(0, lobby.partySize - 1 - members.length))
    .map((o) => o.p as string);

  return POSITIONS.map((p) => ({
    position: p,
    state: taken.get(p) ?? (open.includes(p) ? { kind: "open", requests: requests(p) } : { kind: "unused" }),
  }));
}

/** GET path of quick play: the provider and a non-zero ping when known, in this order. */
export function quickMatchPath(isp: string | null | undefined, ping: number | null | undefined): string {
  const query = new URLSearchParams();
  if (isp) query.set("isp", isp);
  if (ping) query.set("ping", String(ping));
  const text = query.toString();
  return "/api/app/quick-match" + (text ? "?" + text : "");
}

const INVOLVED = ["HOST", "ACCEPTED", "PENDING", "INVITED"];
export const isInvolved = (lobby: Lobby): boolean => INVOLVED.includes(lobby.myStatus ?? "");

/** What a missing host ping counts as when lobbies are sorted by ping. */
export const MISSING_PING_MS = 999;

export interface ListView {
  /** national-internet mode */
  national: boolean;
  /** national-internet mode with the service's LAN network on */
  networkMode: boolean;
  isp: string | null;
  modeFilter: string | null;
  positionFilter: string | null;
}

export function visibleLobbies(lobbies: readonly Lobby[], view: ListView): Lobby[] {
  const kept = lobbies.filter(
    (l) =>
      (!view.modeFilter || l.gameMode === view.modeFilter) &&
      (view.national || !view.positionFilter || l.openPositions.includes(view.positionFilter)),
  );
  const keys = (l: Lobby): number[] => {
    const k = [isInvolved(l) ? 0 : 1, isLobbyFull(l) ? 1 : 0];
    if (view.networkMode) k.push(l.hostPing ?? MISSING_PING_MS, -l.memberCount);
    else if (view.national) k.push(view.isp && l.isp === view.isp ? 0 : 1, -l.memberCount);
    return k;
  };
  const keyed = kept.map((l) => ({ l, k: keys(l) }));
  keyed.sort((a, b) => {
    for (let i = 0; i < a.k.length; i++) if (a.k[i] !== b.k[i]) return a.k[i] - b.k[i];
    return 0;
  });
  return keyed.map((x) => x.l);
}

export interface Figures {
  open: number;
  forMyPosition: number;
  sameProvider: number;
  onNetwork: number;
}

/** The header's figures, over every lobby of the list whatever the filters. */
export function lobbyFigures(lobbies: readonly Lobby[], mainPosition: string | null, isp: string | null): Figures {
  const active = lobbies.filter((l) => l.status === "ACTIVE");
  const roomy = active.filter((l) => !isLobbyFull(l));
  return {
    open: roomy.length,
    forMyPosition: mainPosition ? active.filter((l) => l.openPositions.includes(mainPosition)).length : 0,
    sameProvider: isp ? roomy.filter((l) => l.isp === isp).length : 0,
    onNetwork: roomy.filter((l) => l.hostPing !== null && l.hostPing !== undefined).length,
  };
}
