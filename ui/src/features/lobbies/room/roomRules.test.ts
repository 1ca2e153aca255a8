import { describe, expect, it } from "vitest";
import type { Lobby, LobbyRoom, RoomMember } from "../../../domains/lobby";
import { chatItems, expiryMinutes, isWebLink, joinState, lanSeatList, requestPositionTaken } from "./roomRules";

const host = {
  id: 1,
  displayName: "نیما",
  avatarUrl: null,
  rank: "ARCHON",
  rankTier: 2,
  online: true,
  verified: false,
};
const lobby = (over: Partial<Lobby> = {}): Lobby =>
  ({
    id: 101,
    kind: "LAN",
    status: "ACTIVE",
    host,
    rank: "ARCHON",
    hostPosition: "POS2",
    neededPositions: [],
    openPositions: [],
    filledPositions: [],
    memberCount: 2,
    partySize: 10,
    pendingCount: 0,
    myStatus: null,
    myPosition: null,
    autoAccept: true,
    lanSeats: [
      { team: "RADIANT", position: "POS2" },
      { team: "DIRE", position: "POS1" },
    ],
    hostPing: null,
    ...over,
  }) as Lobby;

const member = (over: Partial<RoomMember> = {}): RoomMember => ({
  memberId: 11,
  userId: 7,
  displayName: "آرش",
  avatarUrl: null,
  rank: "LEGEND",
  rankTier: 3,
  position: "POS1",
  team: "DIRE",
  ready: true,
  net: { rtt: 40 },
  ...over,
});

const room = (over: Partial<LobbyRoom> = {}): LobbyRoom => ({
  kind: "LAN",
  isInvited: false,
  accepted: [member()],
  pending: [],
  invited: [],
  author: { rank: "DIVINE", rankTier: 1 },
  hostTeam: "RADIANT",
  position: "POS3",
  hostReady: false,
  hostNet: null,
  lanNetwork: true,
  allReadyAt: null,
  voiceLink: null,
  teamspeak: false,
  isp: "TCI",
  autoAccept: true,
  lan: null,
  ...over,
});

describe("lanSeatList", () => {
  it("lists the host from the room's author and seat, then the accepted members, with network states", () => {
    expect(lanSeatList(lobby(), room())).toEqual([
      {
        key: "host",
        memberId: null,
        userId: 1,
        name: "نیما",
        avatarUrl: null,
        rank: "DIVINE",
        rankTier: 1,
        team: "RADIANT",
        position: "POS3",
        ready: false,
        net: null,
      },
      {
        key: "11",
        memberId: 11,
        userId: 7,
        name: "آرش",
        avatarUrl: null,
        rank: "LEGEND",
        rankTier: 3,
        team: "DIRE",
        position: "POS1",
        ready: true,
        net: { rtt: 40 },
      },
    ]);
  });

  it("falls back to the lobby's host record and host position, and leaves out the network without it", () => {
    const [h, m] = lanSeatList(lobby(), room({ author: null, position: null, lanNetwork: false }));
    expect(h).toMatchObject({ rank: "ARCHON", rankTier: 2, position: "POS2" });
    expect("net" in h).toBe(false);
    expect("net" in m).toBe(false);
  });

  it.each([
    ["an invited user's room", room({ isInvited: true })],
    ["no room", undefined],
    ["a room of another kind", room({ kind: "STANDARD" })],
  ])("shows the anonymous seats of the lobby for %s", (_, r) => {
    const seats = lanSeatList(lobby(), r);
    expect(seats.map((s) => [s.key, s.name, s.rank, s.team, s.position, s.ready])).toEqual([
      ["host", "نیما", "ARCHON", "RADIANT", "POS2", false],
      ["seat-1", null, "UNRANKED", "DIRE", "POS1", false],
    ]);
    expect(seats.some((s) => "net" in s)).toBe(false);
  });
});

describe("joinState", () => {
  it.each<[string, Partial<Lobby>, boolean, ReturnType<typeof joinState>]>([
    ["pending", { myStatus: "PENDING" }, true, { kind: "pending" }],
    ["invited", { myStatus: "INVITED" }, false, { kind: "none" }],
    ["the host, before the room is read", { myStatus: "HOST" }, false, { kind: "none" }],
    ["a member, before the room is read", { myStatus: "ACCEPTED" }, false, { kind: "none" }],
    ["declined", { myStatus: "DECLINED" }, false, { kind: "note", text: "این بار نمیتونی وارد این لابی بشی." }],
    [
      "removed",
      { myStatus: "REMOVED", status: "FULL" },
      false,
      { kind: "note", text: "این بار نمیتونی وارد این لابی بشی." },
    ],
    ["full by count", { memberCount: 10 }, true, { kind: "note", text: "همهٔ جاها پر شده." }],
    ["not active", { status: "FULL" }, false, { kind: "note", text: "همهٔ جاها پر شده." }],
    ["in another lobby", {}, true, { kind: "note", text: "همزمان فقط توی یه لابی میتونی باشی." }],
    ["open lobby", {}, false, { kind: "join", instant: true }],
    ["private lobby", { autoAccept: false }, false, { kind: "join", instant: false }],
  ])("%s", (_, over, inAnother, expected) => {
    expect(joinState(lobby(over), inAnother)).toEqual(expected);
  });
});

describe("requestPositionTaken", () => {
  const std = (over: Partial<Lobby>) => lobby({ kind: "STANDARD", ...over });
  it.each<[string, Partial<Lobby>, string | null, boolean]>([
    ["a needed position still open", { neededPositions: ["POS4", "POS5"], openPositions: ["POS4"] }, "POS4", false],
    ["a needed position filled", { neededPositions: ["POS4", "POS5"], openPositions: ["POS4"] }, "POS5", true],
    ["the host's position", {}, "POS2", true],
    ["an accepted member's position", {}, "POS1", true],
    ["a free position", {}, "POS5", false],
    ["no position", {}, null, false],
  ])("%s", (_, over, position, taken) => {
    expect(requestPositionTaken(std(over), room(), position)).toBe(taken);
  });
});

describe("expiryMinutes", () => {
  const now = Date.parse("2026-01-01T12:00:00Z");
  it.each<[string | null, number]>([
    ["2026-01-01T12:10:29Z", 10],
    ["2026-01-01T12:10:31Z", 11],
    ["2026-01-01T11:00:00Z", 0],
    [null, 0],
    ["not a time", 0],
  ])("%s", (at, minutes) => {
    expect(expiryMinutes(at, now)).toBe(minutes);
  });
});

it("turns lobby messages into chat items", () => {
  const at = "2026-01-01T12:00:00Z";
  expect(
    chatItems([{ id: 3, senderId: 7, senderName: "آرش", body: "سلام\nخوبی؟", createdAt: at, system: false }]),
  ).toEqual([{ id: 3, senderId: 7, senderName: "آرش", text: "سلام\nخوبی؟", at: Date.parse(at), system: false }]);
});

it.each([
  ["https://discord.gg/x", true],
  ["HTTP://example.com", true],
  ["javascript:alert(1)", false],
  ["ts3server://voice", false],
  [null, false],
])("isWebLink %s", (link, ok) => {
  expect(isWebLink(link)).toBe(ok);
});
