import { describe, expect, it } from "vitest";
import type { Friend } from "../../domains/friends";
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
