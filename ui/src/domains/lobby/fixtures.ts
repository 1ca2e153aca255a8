// Lobby records for the tests.
import type { Lobby, LobbyRoom } from "./records";

export function lobbyOf(over: Partial<Lobby> = {}): Lobby {
  return {
    id: 1,
    kind: "STANDARD",
    status: "ACTIVE",
    host: {
      id: 50,
      displayName: "میزبان",
      avatarUrl: null,
      rank: "LEGEND",
      rankTier: 3,
      online: true,
      verified: false,
    },
    rank: "LEGEND",
    hostPosition: "POS3",
    neededPositions: [],
    openPositions: [],
    filledPositions: [],
    memberCount: 1,
    partySize: 5,
    pendingCount: 0,
    myStatus: null,
    myPosition: null,
    gameMode: "ALL_PICK",
    regions: ["EU_WEST"],
    location: null,
    isp: null,
    autoAccept: false,
    hasVoice: false,
    description: "",
    createdAt: "2025-01-01T00:00:00.000Z",
    startAt: null,
    expiresAt: null,
    canExtend: false,
    lanSeats: [],
    hostPing: null,
    ...over,
  };
}

export function roomOf(over: Partial<LobbyRoom> = {}): LobbyRoom {
  return {
    kind: "STANDARD",
    isInvited: false,
    accepted: [],
    pending: [],
    invited: [],
    author: null,
    hostTeam: null,
    position: null,
    hostReady: false,
    hostNet: null,
    lanNetwork: false,
    allReadyAt: null,
    voiceLink: null,
    teamspeak: false,
    isp: null,
    autoAccept: false,
    lan: null,
    ...over,
  };
}
