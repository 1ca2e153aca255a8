import { describe, expect, it } from "vitest";
import { useRouterStore } from "./navigation";
import { navSection, routeFromOpenLink, routeFromSitePath, type Route } from "./routes";

describe("routeFromSitePath", () => {
  it.each<[string | null, Route | undefined]>([
    ["/dashboard/post/12?tab=chat", { screen: "lobby", lobbyId: 12 }],
    ["/dashboard/post/12abc", { screen: "lobby", lobbyId: 12 }],
    ["/dashboard/post/", undefined],
    ["/dashboard/post/x1", undefined],
    ["/dashboard/messages/5", { screen: "messages", conversationId: 5 }],
    ["/dashboard/messages", { screen: "messages" }],
    ["/dashboard/messages/", { screen: "messages" }],
    ["/dashboard/profile/44", { screen: "profile", playerId: 44 }],
    ["/dashboard/profile/", undefined],
    ["/dashboard/friends?user=7", { screen: "profile", playerId: 7 }],
    ["/dashboard/friends?user=0", { screen: "players" }],
    ["/dashboard/friends?user=abc", { screen: "players" }],
    ["/dashboard/friends", { screen: "players" }],
    ["/meta", { screen: "meta" }],
    ["/meta/heroes", undefined],
    ["/meta?rank=all", { screen: "meta" }],
    ["/dashboard/orders/9", { screen: "order", orderId: 9 }],
    ["/dashboard/orders", { screen: "orders" }],
    ["/shop", { screen: "shop" }],
    ["/shop/item/3", { screen: "shop" }],
    ["/shopping", undefined],
    ["/dashboard/my-posts?tab=expired", { screen: "lobbies" }],
    ["/dashboard/sessions", { screen: "lobbies" }],
    ["/dashboard/browse/all", { screen: "lobbies" }],
    ["/dashboard", undefined],
    ["", undefined],
    [null, undefined],
  ])("%s", (path, want) => {
    expect(routeFromSitePath(path)).toEqual(want);
  });
});

describe("routeFromOpenLink", () => {
  it.each<[string, Route | undefined]>([
    ["varkolin://open?link=%2Fdashboard%2Fpost%2F3", { screen: "lobby", lobbyId: 3 }],
    ["varkolin://open?link=/meta", { screen: "meta" }],
    ["varkolin://open?link=https://evil.example/meta", undefined],
    ["varkolin://open?link=meta", undefined],
    ["varkolin://open", undefined],
    ["varkolin://auth?link=/meta", undefined],
    ["https://open?link=/meta", undefined],
    ["::", undefined],
  ])("%s", (url, want) => {
    expect(routeFromOpenLink(url)).toEqual(want);
  });
});

describe("RouterStore", () => {
  it("ignores a route equal to the current one and keeps the last 30 earlier routes", () => {
    const r = useRouterStore.getState();
    r.reset();
    r.navigate({ screen: "lobbies" });
    expect(useRouterStore.getState().history).toEqual([]);
    for (let i = 1; i <= 31; i++) r.navigate({ screen: "lobby", lobbyId: i });
    const { history, route } = useRouterStore.getState();
    expect(route).toEqual({ screen: "lobby", lobbyId: 31 });
    expect(history).toHaveLength(30);
    expect(history[0]).toEqual({ screen: "lobby", lobbyId: 1 });
    r.back();
    expect(useRouterStore.getState().route).toEqual({ screen: "lobby", lobbyId: 30 });
    expect(useRouterStore.getState().history).toHaveLength(29);
    r.reset();
    r.back();
    expect(useRouterStore.getState()).toMatchObject({ route: { screen: "lobbies" }, history: [] });
  });

  it.each<[Route, string]>([
    [{ screen: "lobby", lobbyId: 1 }, "lobbies"],
    [{ screen: "profile", playerId: 7 }, "me"],
    [{ screen: "profile", playerId: 8 }, "players"],
    [{ screen: "checkout", productId: 1, qty: 2 }, "shop"],
    [{ screen: "order", orderId: 1 }, "shop"],
    [{ screen: "messages", conversationId: 3 }, "messages"],
  ])("navSection(%j) for user 7", (route, want) => {
    expect(navSection(route, 7)).toBe(want);
  });
});
