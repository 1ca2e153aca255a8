import { describe, expect, it } from "vitest";
import { isSteamProfileUrl, playerSearchPath, userPath } from "./links";

describe("playerSearchPath", () => {
  const none = { query: "", rank: null, position: null, online: false };
  it.each([
    [none, 1, "/api/players?page=1"],
    [{ ...none, query: "آرش" }, 1, "/api/players?page=1&query=%D8%A2%D8%B1%D8%B4"],
    [{ ...none, rank: "LEGEND", online: true }, 3, "/api/players?page=3&rank=LEGEND&online=1"],
    [
      { query: "a&b=c/../x", rank: "HERALD", position: "POS5", online: true },
      2,
      "/api/players?page=2&query=a%26b%3Dc%2F..%2Fx&rank=HERALD&position=POS5&online=1",
    ],
    [{ ...none, query: "x y#z" }, 1, "/api/players?page=1&query=x+y%23z"],
  ])("%j on page %i asks %s", (filters, page, path) => {
    expect(playerSearchPath(filters, page)).toBe(path);
  });
});

describe("isSteamProfileUrl", () => {
  it.each([
    ["https://steamcommunity.com/profiles/76561198000000001", true],
    ["HTTPS://SteamCommunity.COM/id/someone", true],
    ["http://steamcommunity.com/profiles/76561198000000001", false],
    ["https://steamcommunity.com.example.net/profiles/1", false],
    ["https://steamcommunity.com", false],
    ["https://steamcommunity.com@evil.example/", false],
    ["https://evil.example/https://steamcommunity.com/", false],
    ["javascript:alert(1)//https://steamcommunity.com/", false],
    ["", false],
    [null, false],
  ])("%j: %s", (url, ok) => {
    expect(isSteamProfileUrl(url)).toBe(ok);
  });
});

describe("userPath", () => {
  it("builds the path of a valid id", () => {
    expect(userPath(12, "/commend")).toBe("/api/users/12/commend");
  });
  it.each(["12/../x", 0, -1, "1e3", 1.5, null])("refuses %j before any path is made", (id) => {
    expect(() => userPath(id)).toThrow();
  });
});
