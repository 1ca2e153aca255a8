// Keeps the signed-in layout's data current: everything once at start, then what each live summary says changed,
// a poll as a safety net, and a reload when the window comes to the front.
import { useEffect } from "react";
import { loadConversations, loadFriends } from "../../domains/friends/friendship";
import { loadLobbies } from "../../domains/lobby";
import { loadNotifications, type LiveSummary } from "../../domains/live";
import { isWindowInactive } from "../../shared/platform/shell";
import { announceNewNotification, reloadLobbyContext, setSummary } from "./actions";
import { subscribeLiveFeed } from "./feed";
import { summaryChanges } from "./rules";

export const REFRESH_POLL_MS = 30_000;

/** What the scheduler calls; the page's own actions unless a test gives others. */
export interface RefreshDeps {
  loadLobbies: () => Promise<void>;
  loadFriends: () => Promise<void>;
  loadConversations: () => Promise<void>;
  loadNotifications: () => Promise<void>;
  reloadLobbyContext: (options?: { listFresh?: boolean }) => Promise<void>;
  announceNewNotification: (since: string | null) => void;
  setSummary: (summary: LiveSummary) => void;
  subscribeLiveFeed: typeof subscribeLiveFeed;
  isWindowInactive: () => boolean;
  pollMs: number;
}

const pageDeps: RefreshDeps = {
  loadLobbies,
  loadFriends,
  loadConversations,
  loadNotifications,
  reloadLobbyContext,
  announceNewNotification,
  setSummary,
  subscribeLiveFeed,
  isWindowInactive,
  pollMs: REFRESH_POLL_MS,
};

const isSummary = (value: unknown): value is LiveSummary =>
  value !== null && typeof value === "object" && !Array.isArray(value);

/** Starts the loads, the live feed, the poll and the focus reload; the returned function stops them all. */
export function startRefreshScheduler(deps: RefreshDeps = pageDeps): () => void {
  let stopped = false;
  let live = false;
  let previous: LiveSummary | null = null;

  void Promise.all([deps.loadLobbies(), deps.loadFriends(), deps.loadConversations(), deps.loadNotifications()]).then(
    () => {
      if (!stopped) void deps.reloadLobbyContext({ listFresh: true });
    },
  );

  const onSummary = (summary: LiveSummary) => {
    if (stopped || !isSummary(summary)) return;
    deps.setSummary(summary);
    const before = previous;
    previous = summary;
    if (before === null) return;
    const changes = summaryChanges(before, summary);
    if (changes.notifications) {
      void deps.loadNotifications().then(() => {
        if (!stopped && changes.announce) deps.announceNewNotification(changes.announce.since);
      });
    }
    if (changes.conversations) void deps.loadConversations();
    if (changes.lobbyContext) {
      void deps.reloadLobbyContext();
      void deps.loadFriends();
    }
  };
  const stopFeed = deps.subscribeLiveFeed(onSummary, (connected) => {
    live = connected;
  });

  const poll = setInterval(() => {
    if (live && deps.isWindowInactive()) return;
    void deps.loadLobbies();
    void deps.loadFriends();
    if (!live) {
      void deps.loadNotifications();
      void deps.loadConversations();
    }
  }, deps.pollMs);

  const onFocus = () => {
    void deps.loadLobbies();
    void deps.loadNotifications();
  };
  window.addEventListener("focus", onFocus);

  return () => {
    stopped = true;
    stopFeed();
    clearInterval(poll);
    window.removeEventListener("focus", onFocus);
  };
}

/** Mounted once by the signed-in layout; everything stops when it unmounts. */
export function useRefreshScheduler(): void {
  useEffect(() => startRefreshScheduler(), []);
}
