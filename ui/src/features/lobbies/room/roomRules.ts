// The room's pure rules: the LAN seats, the join control, the request position check, the expiry minutes and the
// chat's items.
import { isLobbyFull, isMemberStatus, type Lobby, type LobbyChatMessage, type LobbyRoom } from "../../../domains/lobby";
import type { MessageListItem } from "../../../shared/ui/ChatMessageList";

export interface LanSeat {
  /** "host", the member id as text, or "seat-<i>" for an anonymous seat */
  key: string;
  memberId: number | null;
  userId: number | null;
  name: string | null;
  avatarUrl: string | null;
  rank: string;
  rankTier: number | null;
  team: string | null;
  position: string | null;
  ready: boolean;
  /** absent unless the room has the one-click network */
  net?: { rtt: number | null } | null;
}

const UNRANKED = "UNRANKED";

/** The seats of a LAN lobby: from the room for those who may see its members, else anonymous from the lobby. */
export function lanSeatList(lobby: Lobby, room: LobbyRoom | null | undefined): LanSeat[] {
  if (room && room.kind === "LAN" && !room.isInvited) {
    const withNet = room.lanNetwork;
    const host: LanSeat = {
      key: "host",
      memberId: null,
      userId: lobby.host.id,
      name: lobby.host.displayName,
      avatarUrl: lobby.host.avatarUrl,
      rank: room.author?.rank ?? lobby.host.rank,
      rankTier: room.author ? room.author.rankTier : lobby.host.rankTier,
      team: room.hostTeam,
      position: room.position ?? lobby.hostPosition,
      ready: room.hostReady,
      ...(withNet ? { net: room.hostNet } : {}),
    };
    const members = room.accepted.map<LanSeat>((m) => ({
      key: String(m.memberId),
      memberId: m.memberId,
      userId: m.userId,
      name: m.displayName,
      avatarUrl: m.avatarUrl,
      rank: m.rank,
      rankTier: m.rankTier,
      team: m.team,
      position: m.position,
      ready: m.ready,
      ...(withNet ? { net: m.net } : {}),
    }));
    return [host, ...members];
  }
  return (lobby.lanSeats ?? []).map<LanSeat>((entry, i) =>
    i === 0
      ? {
          key: "host",
          memberId: null,
          userId: lobby.host.id,
          name: lobby.host.displayName,
          avatarUrl: lobby.host.avatarUrl,
          rank: lobby.host.rank,
          rankTier: lobby.host.rankTier,
          team: entry.team,
          position: entry.position,
          ready: false,
        }
      : {
          key: "seat-" + i,
          memberId: null,
          userId: null,
          name: null,
          avatarUrl: null,
          rank: UNRANKED,
          rankTier: null,
          team: entry.team,
          position: entry.position,
          ready: false,
        },
  );
}

export type JoinState =
  { kind: "pending" } | { kind: "none" } | { kind: "note"; text: string } | { kind: "join"; instant: boolean };

export const TEXT_NOT_THIS_TIME = "این بار نمیتونی وارد این لابی بشی.";
export const TEXT_ALL_FULL = "همهٔ جاها پر شده.";
export const TEXT_ONE_LOBBY = "همزمان فقط توی یه لابی میتونی باشی.";

/** What the LAN room offers a user who is not a member; the first case that fits wins. */
export function joinState(lobby: Lobby, inAnotherLobby: boolean): JoinState {
  const status = lobby.myStatus;
  if (status === "PENDING") return { kind: "pending" };
  // already in it: the room is only not read (yet), and a join would be refused
  if (status === "INVITED" || isMemberStatus(status)) return { kind: "none" };
  if (status === "DECLINED" || status === "REMOVED") return { kind: "note", text: TEXT_NOT_THIS_TIME };
  if (lobby.status !== "ACTIVE" || isLobbyFull(lobby)) return { kind: "note", text: TEXT_ALL_FULL };
  if (inAnotherLobby) return { kind: "note", text: TEXT_ONE_LOBBY };
  return { kind: "join", instant: lobby.autoAccept };
}

/** A pending request's position is taken: not among the open ones when the lobby names its needs, else held by the
 * host or an accepted member. */
export function requestPositionTaken(lobby: Lobby, room: LobbyRoom, position: string | null): boolean {
  if (!position) return false;
  if (lobby.neededPositions.length > 0) return !lobby.openPositions.includes(position);
  return position === lobby.hostPosition || room.accepted.some((m) => m.position === position);
}

const MINUTE_MS = 60_000;

/** Whole minutes until the lobby closes itself; 0 when it has passed or no time is known. */
export function expiryMinutes(expiresAt: string | null | undefined, now = Date.now()): number {
  const at = expiresAt ? Date.parse(expiresAt) : Number.NaN;
  if (!Number.isFinite(at)) return 0;
  return Math.max(0, Math.round((at - now) / MINUTE_MS));
}

export const chatItems = (messages: readonly LobbyChatMessage[]): MessageListItem[] =>
  messages.map((m) => ({
    id: m.id,
    senderId: m.senderId,
    senderName: m.senderName,
    text: m.body,
    at: Date.parse(m.createdAt),
    system: m.system,
  }));

/** A link the voice button may open: a web address, in any case. */
export const isWebLink = (link: string | null | undefined): link is string => /^https?:\/\//i.test(link ?? "");
