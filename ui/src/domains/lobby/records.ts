// The web service's lobby records as the interface reads them, and the lobby fields of the data store.
import {
  flag,
  isId,
  isRecord,
  listOf,
  num,
  numOrNull,
  record,
  text,
  textOrNull,
  texts,
} from "../../shared/platform/guard";

export interface LobbyHost {
  id: number;
  displayName: string;
  avatarUrl: string | null;
  rank: string;
  rankTier: number | null;
  online: boolean;
  verified: boolean;
}

export interface LanSeatEntry {
  team: string;
  position: string;
}

export interface Lobby {
  id: number;
  kind: string;
  status: string;
  host: LobbyHost;
  rank: string;
  hostPosition: string;
  neededPositions: string[];
  openPositions: string[];
  filledPositions: string[];
  joinPositions?: string[];
  memberCount: number;
  partySize: number;
  pendingCount: number;
  myStatus: string | null;
  myPosition: string | null;
  gameMode: string;
  regions: string[];
  location: string | null;
  isp: string | null;
  autoAccept: boolean;
  hasVoice: boolean;
  description: string;
  createdAt: string;
  startAt: string | null;
  expiresAt: string | null;
  canExtend: boolean;
  lanSeats: LanSeatEntry[];
  hostPing: number | null;
}

/** The relay's endpoints, handed on unread to the LAN service. */
export interface RelaySpec {
  udp?: { host: string; port: number };
  ws?: string;
}

export interface LobbiesFeed {
  lobbies: Lobby[];
  nationalInternet: boolean;
  lanNetwork: boolean;
  lanRelay: RelaySpec | null;
  teamspeak: boolean;
}

export interface RoomMember {
  memberId: number;
  userId: number;
  displayName: string;
  avatarUrl: string | null;
  rank: string;
  rankTier: number | null;
  position: string | null;
  team: string | null;
  ready: boolean;
  net: { rtt: number | null } | null;
}

export interface RoomRequest {
  memberId: number;
  userId: number;
  displayName: string;
  avatarUrl: string | null;
  position: string | null;
}

export interface RoomInvite {
  memberId: number;
  displayName: string;
  avatarUrl: string | null;
}

export interface LanDetails {
  tool: string;
  network: string;
  password: string;
  hostAddress: string;
}

export interface LobbyRoom {
  kind: string;
  isInvited: boolean;
  accepted: RoomMember[];
  pending: RoomRequest[];
  invited: RoomInvite[];
  author: { rank: string; rankTier: number | null } | null;
  hostTeam: string | null;
  position: string | null;
  hostReady: boolean;
  hostNet: { rtt: number | null } | null;
  lanNetwork: boolean;
  allReadyAt: string | null;
  voiceLink: string | null;
  teamspeak: boolean;
  isp: string | null;
  autoAccept: boolean;
  lan: LanDetails | null;
}

export interface LobbyChatMessage {
  id: number;
  senderId: number;
  senderName: string;
  body: string;
  createdAt: string;
  system: boolean;
}

export interface LobbyData {
  lobbies: Lobby[];
  lobbiesLoaded: boolean;
  /** true once a load of the list succeeded (lobbiesLoaded is set by failed loads too) */
  lobbiesFetched: boolean;
  nationalInternet: boolean;
  lanNetwork: boolean;
  lanRelay: RelaySpec | null;
  teamspeak: boolean;
  /** Lobbies outside the list by id; null when the service said the lobby is gone. */
  extraLobbies: Record<number, Lobby | null>;
  rooms: Record<number, LobbyRoom>;
  /** Rooms whose last reload failed: the entry is the last one read, and may be old. */
  staleRooms: Record<number, true>;
  lobbyMessages: Record<number, LobbyChatMessage[]>;
}

export const lobbyDataStart = (): LobbyData => ({
  lobbies: [],
  lobbiesLoaded: false,
  lobbiesFetched: false,
  nationalInternet: false,
  lanNetwork: false,
  lanRelay: null,
  teamspeak: false,
  extraLobbies: {},
  rooms: {},
  staleRooms: {},
  lobbyMessages: {},
});

/** Full when the service says so or every seat is taken. */
export const isLobbyFull = (lobby: Pick<Lobby, "status" | "memberCount" | "partySize">): boolean =>
  lobby.status === "FULL" || lobby.memberCount >= lobby.partySize;

/** Host and accepted members are in the lobby; the other states are not. */
export const isMemberStatus = (status: string | null | undefined): boolean =>
  status === "HOST" || status === "ACCEPTED";

/** The lobby from the list, else the one loaded on its own: null when the service said it is gone, undefined when
 * it was never loaded. */
export function findLobby(state: Pick<LobbyData, "lobbies" | "extraLobbies">, id: number): Lobby | null | undefined {
  const listed = state.lobbies.find((l) => l.id === id);
  if (listed) return listed;
  return Object.prototype.hasOwnProperty.call(state.extraLobbies, id) ? state.extraLobbies[id] : undefined;
}

/** The lobby the user belongs to (a user belongs to at most one). */
export const activeLobby = (lobbies: readonly Lobby[]): Lobby | undefined =>
  lobbies.find((l) => isMemberStatus(l.myStatus));

// Reading the service's lobby replies: a field of the wrong kind takes its default, a record without an id is
// skipped, and lists hold only what can be shown.

const readHost = (raw: unknown): LobbyHost => {
  const h = record(raw);
  return {
    ...h,
    id: num(h.id),
    displayName: text(h.displayName),
    avatarUrl: textOrNull(h.avatarUrl),
    rank: text(h.rank, "UNRANKED"),
    rankTier: numOrNull(h.rankTier),
    online: flag(h.online),
    verified: flag(h.verified),
  };
};

const readSeat = (raw: unknown): LanSeatEntry | null =>
  isRecord(raw) ? { ...raw, team: text(raw.team), position: text(raw.position) } : null;

/** One lobby of a reply, or null when it has no id. */
export function readLobby(raw: unknown): Lobby | null {
  if (!isRecord(raw) || !isId(raw.id)) return null;
  const l = raw;
  return {
    ...l,
    id: raw.id,
    kind: text(l.kind),
    status: text(l.status),
    host: readHost(l.host),
    rank: text(l.rank, "UNRANKED"),
    hostPosition: text(l.hostPosition),
    neededPositions: texts(l.neededPositions),
    openPositions: texts(l.openPositions),
    filledPositions: texts(l.filledPositions),
    ...(l.joinPositions === undefined ? {} : { joinPositions: texts(l.joinPositions) }),
    memberCount: num(l.memberCount, 1),
    partySize: num(l.partySize, 5),
    pendingCount: num(l.pendingCount),
    myStatus: textOrNull(l.myStatus),
    myPosition: textOrNull(l.myPosition),
    gameMode: text(l.gameMode),
    regions: texts(l.regions),
    location: textOrNull(l.location),
    isp: textOrNull(l.isp),
    autoAccept: flag(l.autoAccept),
    hasVoice: flag(l.hasVoice),
    description: text(l.description),
    createdAt: text(l.createdAt),
    startAt: textOrNull(l.startAt),
    expiresAt: textOrNull(l.expiresAt),
    canExtend: flag(l.canExtend),
    lanSeats: listOf(l.lanSeats, readSeat),
    hostPing: numOrNull(l.hostPing),
  };
}

const readNet = (raw: unknown): { rtt: number | null } | null => (isRecord(raw) ? { rtt: numOrNull(raw.rtt) } : null);

const readMember = (raw: unknown): RoomMember | null => {
  if (!isRecord(raw) || !isId(raw.memberId)) return null;
  return {
    ...raw,
    memberId: raw.memberId,
    userId: num(raw.userId),
    displayName: text(raw.displayName),
    avatarUrl: textOrNull(raw.avatarUrl),
    rank: text(raw.rank, "UNRANKED"),
    rankTier: numOrNull(raw.rankTier),
    position: textOrNull(raw.position),
    team: textOrNull(raw.team),
    ready: flag(raw.ready),
    net: readNet(raw.net),
  };
};

const readRequest = (raw: unknown): RoomRequest | null =>
  isRecord(raw) && isId(raw.memberId)
    ? {
        ...raw,
        memberId: raw.memberId,
        userId: num(raw.userId),
        displayName: text(raw.displayName),
        avatarUrl: textOrNull(raw.avatarUrl),
        position: textOrNull(raw.position),
      }
    : null;

const readInvite = (raw: unknown): RoomInvite | null =>
  isRecord(raw) && isId(raw.memberId)
    ? { ...raw, memberId: raw.memberId, displayName: text(raw.displayName), avatarUrl: textOrNull(raw.avatarUrl) }
    : null;

/** A lobby's room, or null when the reply is not one. */
export function readRoom(raw: unknown): LobbyRoom | null {
  if (!isRecord(raw)) return null;
  const r = raw;
  const author = isRecord(r.author)
    ? { rank: text(r.author.rank, "UNRANKED"), rankTier: numOrNull(r.author.rankTier) }
    : null;
  const lan = isRecord(r.lan)
    ? {
        tool: text(r.lan.tool),
        network: text(r.lan.network),
        password: text(r.lan.password),
        hostAddress: text(r.lan.hostAddress),
      }
    : null;
  return {
    ...r,
    kind: text(r.kind),
    isInvited: flag(r.isInvited),
    accepted: listOf(r.accepted, readMember),
    pending: listOf(r.pending, readRequest),
    invited: listOf(r.invited, readInvite),
    author,
    hostTeam: textOrNull(r.hostTeam),
    position: textOrNull(r.position),
    hostReady: flag(r.hostReady),
    hostNet: readNet(r.hostNet),
    lanNetwork: flag(r.lanNetwork),
    allReadyAt: textOrNull(r.allReadyAt),
    voiceLink: textOrNull(r.voiceLink),
    teamspeak: flag(r.teamspeak),
    isp: textOrNull(r.isp),
    autoAccept: flag(r.autoAccept),
    lan,
  };
}

/** One chat message, or null without an id. */
export const readLobbyMessage = (raw: unknown): LobbyChatMessage | null =>
  isRecord(raw) && isId(raw.id)
    ? {
        ...raw,
        id: raw.id,
        senderId: num(raw.senderId),
        senderName: text(raw.senderName),
        body: text(raw.body),
        createdAt: text(raw.createdAt),
        system: flag(raw.system),
      }
    : null;

const readRelay = (raw: unknown): RelaySpec | null => (isRecord(raw) ? (raw as RelaySpec) : null);

/** The lobby list's reply; each lobby that cannot be shown is left out. */
export function readLobbiesFeed(raw: unknown): LobbiesFeed {
  const f = record(raw);
  return {
    lobbies: listOf(f.lobbies, readLobby),
    nationalInternet: Boolean(f.nationalInternet),
    lanNetwork: Boolean(f.lanNetwork),
    lanRelay: readRelay(f.lanRelay),
    teamspeak: Boolean(f.teamspeak),
  };
}
