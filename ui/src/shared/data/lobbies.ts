// The web service's lobby records as the interface reads them, and the lobby fields of the data store.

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
  nationalInternet: boolean;
  lanNetwork: boolean;
  lanRelay: RelaySpec | null;
  teamspeak: boolean;
  /** Lobbies outside the list by id; null when the service said the lobby is gone. */
  extraLobbies: Record<number, Lobby | null>;
  rooms: Record<number, LobbyRoom>;
  lobbyMessages: Record<number, LobbyChatMessage[]>;
}

export const lobbyDataStart = (): LobbyData => ({
  lobbies: [],
  lobbiesLoaded: false,
  nationalInternet: false,
  lanNetwork: false,
  lanRelay: null,
  teamspeak: false,
  extraLobbies: {},
  rooms: {},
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
