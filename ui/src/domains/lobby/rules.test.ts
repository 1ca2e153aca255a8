import { describe, expect, it } from "vitest";
import type { Lobby } from "./records";
import { hostsOpenLobby } from "./loads";
import { lobbyOf, roomOf } from "./fixtures";
import {
  averageRankLabel,
  computeSeats,
  joinablePositions,
  lobbyFigures,
  quickMatchPath,
  rankScore,
  visibleLobbies,
  type ListView,
} from "./rules";

const seatsText = (seats: ReturnType<typeof computeSeats>) =>
  seats.map((s) => s.position + ":" + s.state.kind + ("requests" in s.state ? s.state.requests : ""));

const member = (memberId: number, position: string | null) => ({
  memberId,
  userId: memberId + 100,
  displayName: "m" + memberId,
  avatarUrl: null,
  rank: "HERALD",
  rankTier: 1,
  position,
  team: null,
  ready: false,
  net: null,
});
const request = (memberId: number, position: string) => ({
  memberId,
  userId: memberId + 100,
  displayName: "r" + memberId,
  avatarUrl: null,
  position,
});

describe("computeSeats", () => {
  it("seats anonymous members in the first free wanted position without a room", () => {
    const lobby = lobbyOf({ hostPosition: "POS3", filledPositions: ["POS1", "POS4"], memberCount: 4, partySize: 5 });
    expect(seatsText(computeSeats(lobby, null))).toEqual([
      "POS1:member",
      "POS2:member",
      "POS3:host",
      "POS4:member",
      "POS5:open0",
    ]);
  });

  it.each([
    [
      "requests first, then the wanted order",
      null,
      ["POS1:open0", "POS2:unused", "POS3:host", "POS4:open1", "POS5:open1"],
    ],
    [
      "the preferred position before others without requests",
      "POS2",
      ["POS1:unused", "POS2:open0", "POS3:host", "POS4:open1", "POS5:open1"],
    ],
    [
      "a preferred position with requests like one without preference",
      "POS5",
      ["POS1:open0", "POS2:unused", "POS3:host", "POS4:open1", "POS5:open1"],
    ],
  ])("orders the open seats: %s", (_n, preferred, expected) => {
    // three open seats for four wanted positions
    const lobby = lobbyOf({ hostPosition: "POS3", neededPositions: ["POS1", "POS2", "POS4", "POS5"], partySize: 4 });
    const room = roomOf({ pending: [request(2, "POS5"), request(3, "POS4")] });
    expect(seatsText(computeSeats(lobby, room, preferred))).toEqual(expected);
  });

  it("keeps members on their own positions and moves the rest to free ones, dropping those without room", () => {
    const lobby = lobbyOf({ hostPosition: "POS1", neededPositions: ["POS2"], memberCount: 6, partySize: 5 });
    const room = roomOf({
      accepted: [member(1, "POS1"), member(2, "POS2"), member(3, null), member(4, null), member(5, null)],
    });
    const seats = computeSeats(lobby, room);
    expect(seats.map((s) => s.state)).toEqual([
      { kind: "host", userId: 50 },
      { kind: "member", userId: 102, memberId: 2 },
      { kind: "member", userId: 101, memberId: 1 },
      { kind: "member", userId: 103, memberId: 3 },
      { kind: "member", userId: 104, memberId: 4 },
    ]);
  });
});

describe("rank arithmetic", () => {
  it.each([
    ["UNRANKED", 3, undefined],
    ["MYTHIC", 2, undefined],
    ["HERALD", 1, 1],
    ["HERALD", null, 3],
    ["LEGEND", 3, 23],
    ["DIVINE", 5, 35],
    ["IMMORTAL", 1, 40],
    ["IMMORTAL", null, 40],
  ])("rankScore(%s, %s) is %s", (rank, tier, score) => {
    expect(rankScore(rank, tier)).toBe(score);
  });

  it.each([
    ["nobody", [], "—"],
    ["no ranked player", [{ rank: "UNRANKED", rankTier: 2 }], "—"],
    ["one Legend 3", [{ rank: "LEGEND", rankTier: 3 }, { rank: "UNRANKED" }], "Legend 3"],
    ["Immortal and Herald without tiers (mean 21.5)", [{ rank: "IMMORTAL" }, { rank: "HERALD" }], "Legend 2"],
    ["two Immortals", [{ rank: "IMMORTAL" }, { rank: "IMMORTAL", rankTier: 2 }], "Immortal"],
    ["Herald 1 (clamped tier)", [{ rank: "HERALD", rankTier: 1 }], "Herald 1"],
    ["Divine 5", [{ rank: "DIVINE", rankTier: 5 }], "Divine 5"],
    [
      "a half rounding up (Herald 2 and 3)",
      [
        { rank: "HERALD", rankTier: 2 },
        { rank: "HERALD", rankTier: 3 },
      ],
      "Herald 3",
    ],
  ])("averageRankLabel of %s", (_n, players, label) => {
    expect(averageRankLabel(players)).toBe(label);
  });
});

describe("joinablePositions", () => {
  it.each([
    ["a LAN lobby", { kind: "LAN", openPositions: ["POS1"] }, []],
    [
      "joinPositions when sent, even empty",
      { joinPositions: [], openPositions: ["POS1"], neededPositions: ["POS1"] },
      [],
    ],
    ["joinPositions as sent", { joinPositions: ["POS5", "POS2"] }, ["POS5", "POS2"]],
    ["the open ones of a lobby with needs", { neededPositions: ["POS1", "POS2"], openPositions: ["POS2"] }, ["POS2"]],
    [
      "all but the host's and the filled",
      { hostPosition: "POS3", filledPositions: ["POS1"] },
      ["POS2", "POS4", "POS5"],
    ],
  ])("%s", (_n, over, expected) => {
    expect(joinablePositions(lobbyOf(over))).toEqual(expected);
  });
});

describe("quickMatchPath", () => {
  it.each([
    [null, null, "/api/app/quick-match"],
    [null, 0, "/api/app/quick-match"],
    ["", undefined, "/api/app/quick-match"],
    ["MCI", null, "/api/app/quick-match?isp=MCI"],
    [null, 42, "/api/app/quick-match?ping=42"],
    ["TCI", 42, "/api/app/quick-match?isp=TCI&ping=42"],
    ["A&B=C", 0, "/api/app/quick-match?isp=A%26B%3DC"],
  ])("isp %s and ping %s", (isp, ping, path) => {
    expect(quickMatchPath(isp, ping)).toBe(path);
  });
});

describe("the list", () => {
  const view = (over: Partial<ListView> = {}): ListView => ({
    national: false,
    networkMode: false,
    isp: null,
    modeFilter: null,
    positionFilter: null,
    ...over,
  });
  const ids = (list: { id: number }[]) => list.map((l) => l.id);

  it("keeps the service's order where no key decides, involved and roomy lobbies first", () => {
    const list = [
      lobbyOf({ id: 1, status: "FULL", memberCount: 5 }),
      lobbyOf({ id: 2 }),
      lobbyOf({ id: 3, myStatus: "PENDING" }),
      lobbyOf({ id: 4, memberCount: 4 }),
      lobbyOf({ id: 5, myStatus: "INVITED", memberCount: 5 }),
    ];
    expect(ids(visibleLobbies(list, view()))).toEqual([3, 5, 2, 4, 1]);
  });

  it("sorts by host ping in network mode, a missing ping counting 999, then by members", () => {
    const list = [
      lobbyOf({ id: 1, kind: "LAN", hostPing: null, memberCount: 9, partySize: 10 }),
      lobbyOf({ id: 2, kind: "LAN", hostPing: 998, partySize: 10 }),
      lobbyOf({ id: 3, kind: "LAN", hostPing: 40, partySize: 10 }),
      lobbyOf({ id: 4, kind: "LAN", hostPing: 999, memberCount: 3, partySize: 10 }),
      lobbyOf({ id: 5, kind: "LAN", hostPing: 40, memberCount: 2, partySize: 10 }),
    ];
    expect(ids(visibleLobbies(list, view({ national: true, networkMode: true })))).toEqual([5, 3, 2, 1, 4]);
  });

  it("puts the chosen provider first in national mode without the network", () => {
    const list = [
      lobbyOf({ id: 1, isp: "TCI", memberCount: 3 }),
      lobbyOf({ id: 2, isp: "MCI" }),
      lobbyOf({ id: 3, isp: "TCI", memberCount: 2 }),
      lobbyOf({ id: 4, isp: "MCI", memberCount: 2 }),
    ];
    expect(ids(visibleLobbies(list, view({ national: true, isp: "MCI" })))).toEqual([4, 2, 1, 3]);
  });

  it("filters by mode, and by open position outside national mode only", () => {
    const list = [
      lobbyOf({ id: 1, gameMode: "TURBO", openPositions: ["POS1"] }),
      lobbyOf({ id: 2, gameMode: "TURBO", openPositions: ["POS2"] }),
      lobbyOf({ id: 3, gameMode: "ALL_PICK", openPositions: ["POS1"] }),
    ];
    expect(ids(visibleLobbies(list, view({ modeFilter: "TURBO", positionFilter: "POS1" })))).toEqual([1]);
    expect(ids(visibleLobbies(list, view({ national: true, positionFilter: "POS1" })))).toEqual([1, 2, 3]);
  });

  it("counts the figures over every lobby", () => {
    const list = [
      lobbyOf({ id: 1, openPositions: ["POS2"], isp: "MCI", hostPing: 30 }),
      lobbyOf({ id: 2, status: "FULL", openPositions: ["POS2"], isp: "MCI", hostPing: 30 }),
      lobbyOf({ id: 3, memberCount: 5, openPositions: ["POS2"], isp: "MCI" }),
      lobbyOf({ id: 4, status: "EXPIRED", openPositions: ["POS2"], isp: "MCI", hostPing: 20 }),
      lobbyOf({ id: 5, isp: "TCI" }),
    ];
    expect(lobbyFigures(list, "POS2", "MCI")).toEqual({ open: 2, forMyPosition: 2, sameProvider: 1, onNetwork: 1 });
    expect(lobbyFigures(list, null, null)).toMatchObject({ forMyPosition: 0, sameProvider: 0 });
  });
});

describe("hostsOpenLobby", () => {
  const lobby = (myStatus: string | null, status: string, memberCount: number, partySize = 5) =>
    ({ myStatus, status, memberCount, partySize }) as Lobby;

  it.each([
    ["no lobbies", [], false],
    ["a lobby the user only joined", [lobby("ACCEPTED", "ACTIVE", 2)], false],
    ["a hosted lobby with a free seat", [lobby("HOST", "ACTIVE", 4)], true],
    ["a hosted lobby with every seat taken", [lobby("HOST", "ACTIVE", 5)], false],
    ["a hosted lobby the service calls full", [lobby("HOST", "FULL", 2)], false],
    ["a hosted lobby past its party size", [lobby("HOST", "ACTIVE", 6)], false],
  ])("%s → %s", (_name, lobbies, expected) => {
    expect(hostsOpenLobby(lobbies)).toBe(expected);
  });
});
