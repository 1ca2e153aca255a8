// The screens of the interface, the navigation sections they belong to and the mapping from the web service's site
// paths and `varkolin://open` links; the router, the navigation rail, toasts and the command palette share them.

export type Route =
  | { screen: "lobbies" }
  | { screen: "lobby"; lobbyId: number }
  | { screen: "players" }
  | { screen: "meta" }
  | { screen: "profile"; playerId: number }
  | { screen: "messages"; conversationId?: number }
  | { screen: "settings" }
  | { screen: "shop" }
  | { screen: "product"; productId: number }
  | { screen: "checkout"; productId: number; qty: number }
  | { screen: "orders" }
  | { screen: "order"; orderId: number };

export type Screen = Route["screen"];

export const shopScreens: readonly Screen[] = ["shop", "product", "checkout", "orders", "order"];

/** The number of a run of digits right after the prefix, whatever follows it. */
function idAfter(path: string, prefix: string): number | undefined {
  if (!path.startsWith(prefix)) return undefined;
  const m = /^\d+/.exec(path.slice(prefix.length));
  return m ? Number(m[0]) : undefined;
}

export function routeFromSitePath(sitePath: string | null | undefined): Route | undefined {
  if (!sitePath) return undefined;
  const q = sitePath.indexOf("?");
  const path = q < 0 ? sitePath : sitePath.slice(0, q);
  const query = q < 0 ? "" : sitePath.slice(q + 1);
  let id: number | undefined;
  if ((id = idAfter(path, "/dashboard/post/")) !== undefined) return { screen: "lobby", lobbyId: id };
  if ((id = idAfter(path, "/dashboard/messages/")) !== undefined) return { screen: "messages", conversationId: id };
  if (path.startsWith("/dashboard/messages")) return { screen: "messages" };
  if ((id = idAfter(path, "/dashboard/profile/")) !== undefined) return { screen: "profile", playerId: id };
  if (path.startsWith("/dashboard/friends")) {
    const user = Number(new URLSearchParams(query).get("user") ?? "");
    return Number.isFinite(user) && user !== 0 ? { screen: "profile", playerId: user } : { screen: "players" };
  }
  if (path === "/meta") return { screen: "meta" };
  if ((id = idAfter(path, "/dashboard/orders/")) !== undefined) return { screen: "order", orderId: id };
  if (path.startsWith("/dashboard/orders")) return { screen: "orders" };
  if (path === "/shop" || path.startsWith("/shop/")) return { screen: "shop" };
  if (["/dashboard/my-posts", "/dashboard/sessions", "/dashboard/browse"].some((p) => path.startsWith(p))) {
    return { screen: "lobbies" };
  }
  return undefined;
}

/** The screen of a `varkolin://open?link=<site path>` link. */
export function routeFromOpenLink(url: string): Route | undefined {
  let u: URL;
  try {
    u = new URL(url);
  } catch {
    return undefined;
  }
  if (u.protocol !== "varkolin:" || u.hostname !== "open") return undefined;
  const link = u.searchParams.get("link");
  if (!link || !link.startsWith("/")) return undefined;
  return routeFromSitePath(link);
}

export type NavSection = "lobbies" | "players" | "meta" | "me" | "messages" | "settings" | "shop";

export function navSection(route: Route, ownUserId: number | undefined): NavSection {
  switch (route.screen) {
    case "lobbies":
    case "lobby":
      return "lobbies";
    case "players":
      return "players";
    case "meta":
      return "meta";
    case "profile":
      return route.playerId === ownUserId ? "me" : "players";
    case "messages":
      return "messages";
    case "settings":
      return "settings";
    default:
      return "shop";
  }
}
