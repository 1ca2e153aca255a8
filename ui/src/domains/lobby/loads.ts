// The data store's lobby loads and the invitation into the user's hosted lobby: the lobby list, one lobby and its
// room, which the lobby screens, the live updates and the friends' and players' screens all use. Loads change the
// store quietly; the invitation runs through runAction. Ids go into paths encoded.
import { actionFailed, runAction, TEXT_SOMETHING_WRONG } from "../../shared/platform/action";
import { apiRequest, ApiError } from "../../shared/platform/api";
import { isLobbyFull, readLobbiesFeed, readLobby, readRoom, type Lobby, type LobbyRoom } from "./records";
import { useDataStore } from "../store";
import { requireId } from "../../shared/platform/ids";
import { showToast } from "../../shared/state/toast";

/** An id for a request path: checked, then encoded. */
export const enc = (id: unknown) => encodeURIComponent(String(requireId(id)));
export const postPath = (id: number) => "/api/posts/" + enc(id);

const TEXT_NO_HOSTED_LOBBY = "اول یه لابی بساز.";
const TEXT_NO_HOSTED_LOBBY_HINT = "فقط میزبان میتونه دعوت بفرسته.";

const set = useDataStore.setState;
const get = useDataStore.getState;

export async function loadLobbies(): Promise<void> {
  try {
    const feed = readLobbiesFeed(await apiRequest<unknown>("/api/app/lobbies"));
    set({ ...feed, lobbiesLoaded: true, lobbiesFetched: true });
  } catch {
    set({ lobbiesLoaded: true });
  }
}

/** Loads one lobby; gives the failure's text when it could not be read (a lobby that is gone is no failure). */
export async function loadLobby(id: number): Promise<string | null> {
  try {
    const lobby = readLobby(await apiRequest<unknown>("/api/app/lobbies/" + enc(id)));
    if (!lobby) return TEXT_SOMETHING_WRONG;
    set({ extraLobbies: { ...get().extraLobbies, [id]: lobby } });
  } catch (e) {
    if (!(e instanceof ApiError && e.status === 404))
      return e instanceof Error && e.message ? e.message : TEXT_SOMETHING_WRONG;
    set({ extraLobbies: { ...get().extraLobbies, [id]: null } });
  }
  return null;
}

/** Answers that say the user may not see the room (any more), or that the lobby is gone. */
const ROOM_REFUSALS = [403, 404];

/**
 * Loads a lobby's room; true when it was read. A refusal drops the room; any other failure keeps the last one read
 * on screen, marked as possibly old until a load succeeds.
 */
export async function loadRoom(id: number): Promise<boolean> {
  let room: LobbyRoom | null = null;
  let refused = false;
  try {
    room = readRoom(await apiRequest<unknown>(postPath(id) + "/detail"));
  } catch (e) {
    refused = e instanceof ApiError && ROOM_REFUSALS.includes(e.status);
  }
  const rooms = { ...get().rooms };
  const staleRooms = { ...get().staleRooms };
  if (room) {
    rooms[id] = room;
    delete staleRooms[id];
  } else if (refused || !rooms[id]) {
    delete rooms[id];
    delete staleRooms[id];
  } else {
    staleRooms[id] = true;
  }
  set({ rooms, staleRooms });
  return room !== null;
}

/** Forgets a lobby's room: the user may no longer see it, and its member list is no longer the service's. */
export function dropRoom(id: number): void {
  if (!(id in get().rooms)) return;
  const rooms = { ...get().rooms };
  const staleRooms = { ...get().staleRooms };
  delete rooms[id];
  delete staleRooms[id];
  set({ rooms, staleRooms });
}

const ROOM_STATUSES = ["HOST", "ACCEPTED", "INVITED"];

/** The host, its members and the invited may see a lobby's room. */
export const maySeeRoom = (lobby: Lobby | null | undefined): boolean =>
  lobby != null && ROOM_STATUSES.includes(lobby.myStatus ?? "");

/** The user hosts a lobby that still has a free seat, so others can be invited to it. */
export const hostsOpenLobby = (lobbies: readonly Lobby[]): boolean =>
  lobbies.some((l) => l.myStatus === "HOST" && !isLobbyFull(l));

export async function inviteToLobby(userId: number, name: string): Promise<boolean> {
  const hosted = get().lobbies.find((l) => l.myStatus === "HOST");
  if (!hosted) {
    showToast("error", TEXT_NO_HOSTED_LOBBY, TEXT_NO_HOSTED_LOBBY_HINT);
    return false;
  }
  const r = await runAction(
    () => apiRequest(postPath(hosted.id) + "/invite", { method: "POST", body: { userId } }),
    "دعوت برای " + name + " رفت.",
  );
  if (actionFailed(r)) return false;
  await loadRoom(hosted.id);
  return true;
}
