// What the friends column and the conversation view need of the lobbies: the position labels, whether the user
// hosts a lobby with a free seat, and the invitation to it. The lobby feature owns these; they move behind its entry
// once it offers them.
import { actionFailed, runAction } from "../../shared/action";
import { apiRequest } from "../../shared/api";
import { useDataStore, type Lobby } from "../../shared/data";
import { requireId } from "../../shared/ids";

const POSITION_LABELS: Record<string, string> = {
  POS1: "کری",
  POS2: "مید",
  POS3: "آفلین",
  POS4: "ساپورت نرم",
  POS5: "ساپورت سخت",
};

export const positionLabel = (position: string | null | undefined): string | undefined =>
  position ? POSITION_LABELS[position] : undefined;

const isLobbyFull = (lobby: Pick<Lobby, "status" | "memberCount" | "partySize">): boolean =>
  lobby.status === "FULL" || lobby.memberCount >= lobby.partySize;

/** The user hosts a lobby that still has a free seat. */
export const hostsOpenLobby = (lobbies: readonly Lobby[]): boolean =>
  lobbies.some((l) => l.myStatus === "HOST" && !isLobbyFull(l));

/** Invites a player to the lobby the user hosts. */
export async function inviteToLobby(userId: number, name: string): Promise<boolean> {
  const hosted = useDataStore.getState().lobbies.find((l) => l.myStatus === "HOST");
  if (!hosted) return false;
  const r = await runAction(
    () =>
      apiRequest("/api/posts/" + requireId(hosted.id) + "/invite", {
        method: "POST",
        body: { userId: requireId(userId) },
      }),
    "دعوت برای " + name + " رفت.",
  );
  return !actionFailed(r);
}
