// Lobby views (the feed, one lobby, its room) and the LAN ticket that admits a member to the lobby's relay.
import { HttpError } from './http.js';
import { makeTicket } from './tokens.js';
import { RefusalCode } from './relay.js';

export const TEXT_LOBBY_GONE = 'این لابی دیگه وجود نداره.';
export const TEXT_NOT_MEMBER = 'تو عضو این لابی نیستی.';
export const TEXT_NOT_LAN = 'این لابی LAN نیست.';
export const TEXT_LOBBY_CLOSED = 'این لابی بسته شده.';
export const TEXT_LOBBY_FULL = 'شبکهٔ این لابی پره.';
export const TEXT_NETWORK_OFF = 'شبکهٔ وارکولین فعلا خاموشه.';

const OPEN_STATUSES = ['ACTIVE', 'FULL'];

function hostView(user) {
  return {
    id: user.id,
    displayName: user.displayName,
    avatarUrl: user.avatarUrl,
    rank: user.rank,
    rankTier: user.rankTier,
    online: user.online,
    verified: user.verified,
  };
}

export function lobbyView(store, relay, lobby, viewerId) {
  const host = store.user(lobby.hostId);
  const accepted = lobby.members.filter((m) => m.status === 'ACCEPTED');
  const filled = accepted.map((m) => m.position);
  const open = lobby.neededPositions.filter((p) => !filled.includes(p));
  const myMember = lobby.members.find((m) => m.userId === viewerId);
  const isLan = lobby.kind === 'LAN';
  const hostLink = isLan ? relay.memberRtt(lobby.id, 1) : null;
  return {
    id: lobby.id,
    kind: lobby.kind,
    status: lobby.status,
    host: hostView(host),
    rank: lobby.rank,
    hostPosition: lobby.hostPosition,
    neededPositions: lobby.neededPositions,
    openPositions: open,
    filledPositions: filled,
    joinPositions: isLan ? [] : open,
    memberCount: 1 + accepted.length,
    partySize: lobby.partySize,
    pendingCount: lobby.members.filter((m) => m.status === 'PENDING').length,
    myStatus: store.statusIn(lobby, viewerId),
    myPosition: lobby.hostId === viewerId ? lobby.hostPosition : myMember?.position ?? null,
    gameMode: lobby.gameMode,
    regions: lobby.regions,
    location: lobby.location,
    isp: lobby.isp,
    autoAccept: lobby.autoAccept,
    hasVoice: lobby.hasVoice,
    description: lobby.description,
    createdAt: lobby.createdAt,
    startAt: lobby.startAt,
    expiresAt: lobby.expiresAt,
    canExtend: false,
    lanSeats: isLan
      ? [{ team: lobby.hostTeam, position: lobby.hostPosition }, ...accepted.map((m) => ({ team: m.team, position: m.position }))]
      : [],
    hostPing: hostLink ? hostLink.rtt : null,
  };
}

function netOf(relay, lobby, userId) {
  const octet = lobby.octets.get(userId);
  const link = octet === undefined ? null : relay.memberRtt(lobby.id, octet);
  return link ? { rtt: link.rtt } : null;
}

export function roomView(store, relay, lobby, viewerId) {
  const person = (userId) => store.user(userId);
  const accepted = lobby.members.filter((m) => m.status === 'ACCEPTED');
  const host = person(lobby.hostId);
  const isLan = lobby.kind === 'LAN';
  return {
    kind: lobby.kind,
    isInvited: lobby.members.some((m) => m.userId === viewerId && m.status === 'INVITED'),
    accepted: accepted.map((m) => {
      const u = person(m.userId);
      return {
        memberId: m.memberId,
        userId: u.id,
        displayName: u.displayName,
        avatarUrl: u.avatarUrl,
        rank: u.rank,
        rankTier: u.rankTier,
        position: m.position,
        team: m.team,
        ready: m.ready,
        net: isLan ? netOf(relay, lobby, m.userId) : null,
      };
    }),
    pending: lobby.members
      .filter((m) => m.status === 'PENDING')
      .map((m) => {
        const u = person(m.userId);
        return { memberId: m.memberId, userId: u.id, displayName: u.displayName, avatarUrl: u.avatarUrl, position: m.position };
      }),
    invited: lobby.members
      .filter((m) => m.status === 'INVITED')
      .map((m) => {
        const u = person(m.userId);
        return { memberId: m.memberId, displayName: u.displayName, avatarUrl: u.avatarUrl };
      }),
    author: { rank: host.rank, rankTier: host.rankTier },
    hostTeam: lobby.hostTeam,
    position: lobby.hostPosition,
    hostReady: lobby.hostReady,
    hostNet: isLan ? netOf(relay, lobby, lobby.hostId) : null,
    lanNetwork: isLan && store.flags.lanNetwork,
    allReadyAt: null,
    voiceLink: null,
    teamspeak: false,
    isp: lobby.isp,
    autoAccept: lobby.autoAccept,
    lan: lobby.lan,
  };
}

/**
 * Why the relay must turn a member away, as a refusal code, or null to admit: closed when the lobby is gone or
 * over, the network is off or a test closed it; revoked when the user is no longer host or accepted member.
 */
export function relayRefusal(store, admission, lobbyId, userId) {
  const lobby = store.lobby(lobbyId);
  if (!lobby || !store.flags.lanNetwork || admission.closed.has(lobbyId) || !OPEN_STATUSES.includes(lobby.status)) {
    return RefusalCode.CLOSED;
  }
  if (admission.revoked.has(`${lobbyId}:${userId}`) || !store.isOnLobbyNetwork(lobby, userId)) {
    return RefusalCode.REVOKED;
  }
  return null;
}

/** The relay's endpoints as a ticket names them: the UDP port and the WebSocket on the service's own origin. */
export function relaySpec(state) {
  return {
    udp: { host: '127.0.0.1', port: state.udpPort() },
    ws: `wss://${state.config.publicHost}:${state.httpsPort()}/relay`,
  };
}

export function registerLobbies(router, state) {
  const { store, relay, secret, config, nowSeconds } = state;
  router.add('GET', '/api/app/lobbies', async ({ userId }) => ({
    lobbies: [...store.lobbies.values()]
      .filter((l) => OPEN_STATUSES.includes(l.status))
      .map((l) => lobbyView(store, relay, l, userId)),
    nationalInternet: store.flags.nationalInternet,
    lanNetwork: store.flags.lanNetwork,
    lanRelay: store.flags.lanNetwork ? relaySpec(state) : null,
    teamspeak: false,
  }));

  router.add('GET', '/api/app/lobbies/:id', async ({ userId, params }) => {
    const lobby = store.lobby(params.id);
    if (!lobby || !OPEN_STATUSES.includes(lobby.status)) throw new HttpError(404, TEXT_LOBBY_GONE);
    return lobbyView(store, relay, lobby, userId);
  });

  router.add('GET', '/api/posts/:id/detail', async ({ userId, params }) => {
    const lobby = store.lobby(params.id);
    if (!lobby) throw new HttpError(404, TEXT_LOBBY_GONE);
    const status = store.statusIn(lobby, userId);
    if (!['HOST', 'ACCEPTED', 'INVITED'].includes(status)) throw new HttpError(403, TEXT_NOT_MEMBER);
    return roomView(store, relay, lobby, userId);
  });

  router.add('GET', '/api/dashboard/my-posts', async () => ({ posts: [] }));

  router.add('POST', '/api/posts/:id/lan/ticket', async ({ userId, params }) => {
    const lobby = store.lobby(params.id);
    if (!lobby) throw new HttpError(404, TEXT_LOBBY_GONE);
    if (lobby.kind !== 'LAN') throw new HttpError(409, TEXT_NOT_LAN);
    if (!OPEN_STATUSES.includes(lobby.status)) throw new HttpError(409, TEXT_LOBBY_CLOSED);
    if (!store.flags.lanNetwork) throw new HttpError(409, TEXT_NETWORK_OFF);
    if (!store.isOnLobbyNetwork(lobby, userId)) throw new HttpError(403, TEXT_NOT_MEMBER);
    const octet = store.octetOf(lobby, userId);
    if (octet === null) throw new HttpError(409, TEXT_LOBBY_FULL);
    const exp = nowSeconds() + config.ticketLifetimeS;
    return {
      address: `10.77.0.${octet}`,
      hostAddress: '10.77.0.1',
      ticket: makeTicket(secret, { lobbyId: lobby.id, userId, octet, exp }),
      lobbyKey: lobby.key.toString('base64'),
      relay: relaySpec(state),
      refreshIn: config.refreshInS,
    };
  });
}
