// In-app navigation: the current screen, its history and the mapping from the web service's site paths.
import { create } from "zustand";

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

const HISTORY_LIMIT = 30;
const START: Route = { screen: "lobbies" };

interface RouterStore {
  route: Route;
  history: Route[];
  navigate: (route: Route) => void;
  back: () => void;
  reset: () => void;
}

export const useRouterStore = create<RouterStore>((set, get) => ({
  route: START,
  history: [],
  navigate: (route) => {
    const { route: current, history } = get();
    if (JSON.stringify(route) === JSON.stringify(current)) return;
    set({ route, history: [...history, current].slice(-HISTORY_LIMIT) });
  },
  back: () => {
    const { history } = get();
    if (history.length === 0) return;
    set({ route: history[history.length - 1], history: history.slice(0, -1) });
  },
  reset: () => set({ route: START, history: [] }),
}));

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
