import { describe, expect, it } from "vitest";
import type { Friend, Lobby } from "../../shared/data";
import { hostsOpenLobby } from "./lobbyLinks";
import { nameMatches, normalizeQuery, splitFriends } from "./rules";

const friend = (displayName: string, online: boolean, userId = displayName.length): Friend => ({
  userId,
  displayName,
  avatarUrl: null,
  rank: "LEGEND",
  mainPosition: null,
  online,
});

describe("friend search", () => {
  const friends = [friend("Pudge-Main", false, 1), friend("کاوه", true, 2), friend("NightStalker", true, 3)];
  const names = (query: string) => {
    const { online, offline } = splitFriends(friends, normalizeQuery(query));
    return [online.map((f) => f.displayName), offline.map((f) => f.displayName)];
  };

  it.each([
    ["", [["کاوه", "NightStalker"], ["Pudge-Main"]]],
    ["   ", [["کاوه", "NightStalker"], ["Pudge-Main"]]],
    ["  PUDGE ", [[], ["Pudge-Main"]]],
    ["کا", [["کاوه"], []]],
    ["a", [["NightStalker"], ["Pudge-Main"]]],
    ["nobody", [[], []]],
  ])("the query %j splits the matching friends into online and offline", (query, expected) => {
    expect(names(query)).toEqual(expected);
  });

  it("matches an empty query against every name", () => {
    expect(nameMatches("", "")).toBe(true);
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
