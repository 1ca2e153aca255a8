// The friends column's and the conversation list's pure rules: search by name and the online split.
import type { Friend } from "../../domains/friends";

export const normalizeQuery = (input: string): string => input.trim().toLowerCase();

/** An empty query matches every name. */
export const nameMatches = (query: string, name: string): boolean => query === "" || name.toLowerCase().includes(query);

export function splitFriends(friends: readonly Friend[], query: string): { online: Friend[]; offline: Friend[] } {
  const matching = friends.filter((f) => nameMatches(query, f.displayName));
  return { online: matching.filter((f) => f.online), offline: matching.filter((f) => !f.online) };
}
