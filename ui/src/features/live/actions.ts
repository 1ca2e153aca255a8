// The data store's notification actions and the reloads and announcement that live summaries call for. Marking
// read shows at once and stays even when the service's answer fails: the next notification load shows the truth.
import { loadLobbies, loadLobby, loadRoom, maySeeRoom } from "../../domains/lobby";
import { useSettingsStore } from "../../shared/state/settings";
import { apiRequest } from "../../shared/platform/api";
import { activeLobby } from "../../domains/lobby";
import { useDataStore } from "../../domains/store";
import { type LiveSummary } from "../../domains/live";
import { parseId } from "../../shared/platform/ids";
import { useRouterStore } from "../../shared/state/navigation";
import { routeFromSitePath } from "../../shared/state/routes";
import { isWindowInactive } from "../../shared/platform/shell";
import { showToast } from "../../shared/state/toast";
import { playChime } from "./chime";
import { notificationToAnnounce } from "./rules";
import { TEXT } from "./texts";

const { getState: get, setState: set } = useDataStore;

export function setSummary(summary: LiveSummary): void {
  set({ summary });
}

export async function markNotificationRead(id: number): Promise<void> {
  set({ notifications: get().notifications.map((n) => (n.id === id && !n.read ? { ...n, read: true } : n)) });
  const checked = parseId(id);
  if (checked === null) return;
  try {
    await apiRequest("/api/notifications/" + encodeURIComponent(String(checked)), { method: "PATCH" });
  } catch {
    // the local mark stays until the next load
  }
}

export async function markAllNotificationsRead(): Promise<void> {
  set({ notifications: get().notifications.map((n) => (n.read ? n : { ...n, read: true })) });
  try {
    await apiRequest("/api/dashboard/notifications", { method: "PATCH" });
  } catch {
    // the local marks stay until the next load
  }
}

/**
 * The lobbies around the user, one after the other: the list (unless it was just loaded); the lobby on screen; the
 * room of the user's own lobby; and the room of the lobby on screen when it is another one the user may see.
 */
export async function reloadLobbyContext({ listFresh = false }: { listFresh?: boolean } = {}): Promise<void> {
  // right after the start's own load the list is current already
  if (!listFresh) await loadLobbies();
  const route = useRouterStore.getState().route;
  const shown = route.screen === "lobby" ? route.lobbyId : null;
  if (shown !== null) await loadLobby(shown);
  const own = activeLobby(get().lobbies);
  if (own) await loadRoom(own.id);
  if (shown !== null && shown !== own?.id && maySeeRoom(get().extraLobbies[shown])) await loadRoom(shown);
}

/**
 * A toast (and the chime, when sound is on) for the newest notification created after the previous summary's time,
 * only while the window is in front: behind it, the desktop's own alert announces it.
 */
export function announceNewNotification(since: string | null): void {
  if (isWindowInactive()) return;
  const notification = notificationToAnnounce(get().notifications, since);
  if (!notification) return;
  const route = routeFromSitePath(notification.link);
  showToast("info", notification.title, notification.body || undefined, route ? { label: TEXT.see, route } : undefined);
  if (useSettingsStore.getState().sound) playChime();
}
