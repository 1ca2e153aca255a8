// Request paths of player records, and the rule for the game platform's profile links.
import { requireId } from "../../shared/platform/ids";

/** The host of the game platform's community site whose profile links the profile offers to open. */
export const STEAM_COMMUNITY_HOST = "steamcommunity.com";
const STEAM_PROFILE_PREFIX = "https://" + STEAM_COMMUNITY_HOST + "/";

/** Only links on the community site itself, over the secure scheme, are opened. */
export function isSteamProfileUrl(url: string | null | undefined): url is string {
  return typeof url === "string" && url.toLowerCase().startsWith(STEAM_PROFILE_PREFIX);
}

/** The path of a player record; an id that is not a positive whole number never reaches a path. */
export function userPath(userId: unknown, suffix = ""): string {
  return "/api/users/" + encodeURIComponent(String(requireId(userId))) + suffix;
}

export interface PlayerFilters {
  query: string;
  rank: string | null;
  position: string | null;
  online: boolean;
}

/** The search request for a page of players: page always, then the filters that are set, in this order. */
export function playerSearchPath(filters: PlayerFilters, page: number): string {
  const params = new URLSearchParams({ page: String(page) });
  if (filters.query !== "") params.set("query", filters.query);
  if (filters.rank) params.set("rank", filters.rank);
  if (filters.position) params.set("position", filters.position);
  if (filters.online) params.set("online", "1");
  return "/api/players?" + params.toString();
}
