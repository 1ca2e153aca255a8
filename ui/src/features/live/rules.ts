// What the live updates decide without any I/O: which reloads a new summary calls for, which notification a toast
// announces, and how the bell counts.
import type { LiveSummary, ServerNotification } from "../../domains/live";
import { toPersianDigits } from "../../shared/text/format";
import { TEXT } from "./texts";

/** What a summary asks to reload, compared with the one before it. */
export interface SummaryChanges {
  /** `latestUnreadAt` or `unreadNotifications` changed: reload the notifications. */
  notifications: boolean;
  /** After that reload, announce the newest notification created after `since` (null: the first unread one). */
  announce: { since: string | null } | null;
  /** `unreadMessages` changed: reload the conversations. */
  conversations: boolean;
  /** `party`, `nationalInternet` or `lanNetwork` changed: reload the lobbies around the user and the friends. */
  lobbyContext: boolean;
}

/**
 * Texts, numbers and booleans are the same when their values are; an object or a list is never the same as the one
 * before (each summary is decoded anew), and an absent field is the same only as another absent field.
 */
export function sameValue(a: unknown, b: unknown): boolean {
  if (a !== null && typeof a === "object") return false;
  return a === b;
}

export function summaryChanges(previous: LiveSummary, next: LiveSummary): SummaryChanges {
  const changed = (key: keyof LiveSummary) => !sameValue(previous[key], next[key]);
  const unreadAtChanged = changed("latestUnreadAt");
  const notifications = unreadAtChanged || changed("unreadNotifications");
  const newUnread = unreadAtChanged && next.latestUnreadAt != null;
  const since = typeof previous.latestUnreadAt === "string" ? previous.latestUnreadAt : null;
  return {
    notifications,
    announce: newUnread ? { since } : null,
    conversations: changed("unreadMessages"),
    lobbyContext: changed("party") || changed("nationalInternet") || changed("lanNetwork"),
  };
}

/**
 * The notification a toast announces: the first of the list (newest first) that is unread and, when a previous time
 * is given, was created after it; both times are read as dates.
 */
export function notificationToAnnounce(
  list: readonly ServerNotification[],
  since: string | null,
): ServerNotification | undefined {
  const after = since === null ? null : Date.parse(since);
  return list.find((n) => !n.read && (after === null || Date.parse(n.createdAt) > after));
}

export const unreadCount = (list: readonly ServerNotification[]): number => list.filter((n) => !n.read).length;

/** The bell's badge: the count in Persian digits, "9+" above nine. */
export const bellBadge = (unread: number): string => (unread > 9 ? toPersianDigits("9+") : toPersianDigits(unread));

/** The bell's accessible name, with the unread count when there is one. */
export const bellLabel = (unread: number): string =>
  unread > 0 ? TEXT.bell + "، " + toPersianDigits(unread) + " " + TEXT.unread : TEXT.bell;
