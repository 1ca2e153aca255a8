// Lobby views (the feed, one lobby, its room), the lobby endpoints, and the LAN ticket that admits a member to the
// lobby's relay. The rules of change live in lobby-rules.js, the checks of create and edit bodies in lobby-forms.js.
import { HttpError } from './http.js';
import { makeTicket } from './tokens.js';
import { RefusalCode } from './relay.js';
import { HOST_OCTET, attachLanHost } from './lan-host.js';
import { createFields, editFields } from './lobby-forms.js';
import { DEFAULT_ANSWER_MS, chatView, postMessage, requireParticipant, scheduleAnswer } from './lobby-chat.js';
import {
  LobbyRules,
  OPEN_STATUSES,
  TEXT_BAD_ACTION,
  TEXT_LOBBY_CLOSED,
  TEXT_LOBBY_GONE,
  TEXT_NETWORK_FULL,
  TEXT_NETWORK_OFF,
  TEXT_NOT_LAN,
  TEXT_NOT_MEMBER,
} from './lobby-rules.js';

export const TEXT_NO_TEAMSPEAK = 'این لابی ویس تیماسپیک نداره.';
/** Where the TeamSpeak channels of lobbies live. */
export const TEAMSPEAK_HOST = 'ts.varkolin.test';
export const TEAMSPEAK_PORT = 9987;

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

export function lobbyView(rules, lobby, viewerId) {
  const { store } = rules;
  const accepted = rules.accepted(lobby);
  const myMember = lobby.members.find((m) => m.userId === viewerId);
  const isLan = lobby.kind === 'LAN';
  const open = rules.openPositions(lobby);
  return {
    id: lobby.id,
    kind: lobby.kind,
    status: lobby.status,
    host: hostView(store.user(lobby.hostId)),
    rank: lobby.rank,
    hostPosition: lobby.hostPosition,
    neededPositions: lobby.neededPositions,
    openPositions: open,
    filledPositions: accepted.map((m) => m.position),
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
    canExtend: rules.canExtend(lobby, viewerId),
    lanSeats: isLan ? rules.lanSeats(lobby).map(({ team, position }) => ({ team, position })) : [],
    hostPing: rules.hostPing(lobby),
  };
}

/** A player's place on the lobby network: null when not on it, else {rtt} (null while none is known). */
function netOf(rules, lobby, userId) {
  if (userId === lobby.hostId) {
    const rtt = rules.hostPing(lobby);
    const onRelay = rules.relay.memberRtt(lobby.id, HOST_OCTET) !== null;
    return onRelay || rtt !== null ? { rtt } : null;
  }
  const octet = lobby.octets.get(userId);
  const link = octet === undefined ? null : rules.relay.memberRtt(lobby.id, octet);
  return link ? { rtt: link.rtt } : null;
}

/**
 * The room for the host, its members and the invited. The invited see no member details; requests and invitations
 * are the host's alone.
 */
export function roomView(rules, lobby, viewerId) {
  const { store } = rules;
  const person = (userId) => store.user(userId);
  const host = person(lobby.hostId);
  const isLan = lobby.kind === 'LAN';
  const isHost = viewerId === lobby.hostId;
  const isInvited = lobby.members.some((m) => m.userId === viewerId && m.status === 'INVITED');
  const onNetwork = isLan && store.flags.lanNetwork;
  const hidden = (list) => (isInvited ? [] : list);
  return {
    kind: lobby.kind,
    isInvited,
    accepted: hidden(rules.accepted(lobby)).map((m) => {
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
        net: onNetwork ? netOf(rules, lobby, m.userId) : null,
      };
    }),
    pending: (isHost ? lobby.members.filter((m) => m.status === 'PENDING') : []).map((m) => {
      const u = person(m.userId);
      return { memberId: m.memberId, userId: u.id, displayName: u.displayName, avatarUrl: u.avatarUrl, position: m.position };
    }),
    invited: (isHost ? lobby.members.filter((m) => m.status === 'INVITED') : []).map((m) => {
      const u = person(m.userId);
      return { memberId: m.memberId, displayName: u.displayName, avatarUrl: u.avatarUrl };
    }),
    author: { rank: host.rank, rankTier: host.rankTier },
    hostTeam: lobby.hostTeam,
    position: lobby.hostPosition,
    hostReady: lobby.hostReady,
    hostNet: onNetwork && !isInvited ? netOf(rules, lobby, lobby.hostId) : null,
    lanNetwork: onNetwork,
    allReadyAt: lobby.allReadyAt,
    voiceLink: isInvited ? null : lobby.voiceLink,
    teamspeak: lobby.teamspeak,
    isp: lobby.isp,
    autoAccept: lobby.autoAccept,
    lan: isInvited || !lobby.lan ? null : lobby.lan,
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

function expiredPostView(lobby) {
  const { id, kind, gameMode, partySize, regions, description } = lobby;
  return { id, kind, gameMode, partySize, regions, description };
}

function voiceAccess(lobby) {
  const channel = `Varkolin/lobby-${lobby.id}`;
  const query = new URLSearchParams({ port: String(TEAMSPEAK_PORT), channel, channelpassword: lobby.voicePassword });
  return { link: `ts3server://${TEAMSPEAK_HOST}?${query}`, address: `${TEAMSPEAK_HOST}:${TEAMSPEAK_PORT}`, channel, password: lobby.voicePassword };
}

/** A query value that is absent or a decimal number; anything else is refused. */
function numberParam(url, name) {
  const text = url.searchParams.get(name);
  if (text === null || text === '') return null;
  if (!/^\d{1,6}$/.test(text)) throw new HttpError(400, TEXT_BAD_ACTION);
  return Number(text);
}

export function registerLobbies(router, state) {
  const { store, relay, secret, config, nowSeconds } = state;
  const rules = new LobbyRules(store, relay);
  state.lobbyRules = rules;
  attachLanHost(relay, (lobbyId) => {
    const lobby = store.lobby(lobbyId);
    return lobby && lobby.kind === 'LAN' && OPEN_STATUSES.includes(lobby.status) && store.flags.lanNetwork ? lobby.key : null;
  });
  const answerMs = config.lobbyAnswerMs ?? (config.testMode ? 0 : DEFAULT_ANSWER_MS);
  const member = (lobby, userId) => {
    if (!store.isOnLobbyNetwork(lobby, userId)) throw new HttpError(403, TEXT_NOT_MEMBER);
    return lobby;
  };

  router.add('GET', '/api/app/lobbies', async ({ userId }) => {
    rules.expireDue();
    const open = [...store.lobbies.values()].filter((l) => OPEN_STATUSES.includes(l.status));
    open.sort((a, b) => (a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : 0));
    return {
      lobbies: open.map((l) => lobbyView(rules, l, userId)),
      nationalInternet: store.flags.nationalInternet,
      lanNetwork: store.flags.lanNetwork,
      lanRelay: store.flags.lanNetwork ? relaySpec(state) : null,
      teamspeak: store.flags.teamspeak,
    };
  });

  router.add('GET', '/api/app/lobbies/:id', async ({ userId, params }) => {
    const lobby = rules.find(params.id);
    if (!OPEN_STATUSES.includes(lobby.status)) throw new HttpError(404, TEXT_LOBBY_GONE);
    return lobbyView(rules, lobby, userId);
  });

  router.add('GET', '/api/app/quick-match', async ({ userId, url }) =>
    rules.quickMatch(userId, { isp: url.searchParams.get('isp') || null, ping: numberParam(url, 'ping') }));

  router.add('GET', '/api/dashboard/my-posts', async ({ userId, url }) => {
    rules.expireDue();
    if (url.searchParams.get('tab') !== 'expired') return { posts: [] };
    const mine = [...store.lobbies.values()].filter((l) => l.hostId === userId && l.status === 'EXPIRED');
    mine.sort((a, b) => (a.expiresAt < b.expiresAt ? 1 : -1));
    return { posts: mine.map(expiredPostView) };
  });

  router.add('POST', '/api/posts', async ({ userId, body }) => {
    const fields = createFields(body, { now: rules.now(), teamspeakOffered: store.flags.teamspeak });
    return { id: rules.create(userId, fields).id };
  });

  router.add('PATCH', '/api/posts/:id', async ({ userId, params, body }) => {
    const lobby = rules.hosted(params.id, userId);
    const changes = editFields(body, lobby.kind, {
      now: rules.now(),
      teamspeakOffered: store.flags.teamspeak || lobby.teamspeak,
      memberCount: rules.memberCount(lobby),
    });
    rules.edit(lobby, changes);
    return null;
  });

  router.add('DELETE', '/api/posts/:id', async ({ userId, params }) => {
    rules.close(rules.hosted(params.id, userId));
    return null;
  });

  router.add('GET', '/api/posts/:id/detail', async ({ userId, params }) => {
    const lobby = rules.find(params.id);
    const status = store.statusIn(lobby, userId);
    if (!['HOST', 'ACCEPTED', 'INVITED'].includes(status)) throw new HttpError(403, TEXT_NOT_MEMBER);
    return roomView(rules, lobby, userId);
  });

  router.add('POST', '/api/posts/:id/join', async ({ userId, params, body }) => rules.join(rules.open(params.id), userId, body));

  router.add('DELETE', '/api/posts/:id/leave', async ({ userId, params }) => {
    rules.leave(rules.find(params.id), userId);
    return null;
  });

  router.add('PATCH', '/api/posts/:id/members/:memberId', async ({ userId, params, body }) => {
    rules.answerMember(rules.hosted(params.id, userId), params.memberId, body?.action);
    return null;
  });

  router.add('PATCH', '/api/posts/:id/respond', async ({ userId, params, body }) => {
    rules.respond(rules.open(params.id), userId, body?.action);
    return null;
  });

  router.add('POST', '/api/posts/:id/invite', async ({ userId, params, body }) => {
    rules.invite(rules.hosted(params.id, userId), body?.userId);
    return null;
  });

  router.add('GET', '/api/posts/:id/messages', async ({ userId, params }) => {
    const lobby = rules.find(params.id);
    requireParticipant(lobby, userId);
    return chatView(store, lobby);
  });

  router.add('POST', '/api/posts/:id/messages', async ({ userId, params, body }) => {
    const lobby = rules.open(params.id);
    requireParticipant(lobby, userId);
    const message = postMessage(store, lobby, userId, body?.body);
    scheduleAnswer(store, lobby, answerMs);
    return { id: message.id };
  });

  router.add('POST', '/api/posts/:id/extend', async ({ userId, params }) => {
    rules.extend(rules.hosted(params.id, userId));
    return null;
  });

  router.add('POST', '/api/posts/:id/republish', async ({ userId, params }) => ({
    id: rules.republish(rules.find(params.id), userId).id,
  }));

  router.add('POST', '/api/posts/:id/voice', async ({ userId, params }) => {
    const lobby = member(rules.open(params.id), userId);
    if (!lobby.hasVoice || !lobby.teamspeak) throw new HttpError(409, TEXT_NO_TEAMSPEAK);
    return voiceAccess(lobby);
  });

  router.add('POST', '/api/posts/:id/lan', async ({ userId, params, body }) => {
    rules.lanAction(member(rules.open(params.id), userId), userId, body);
    return null;
  });

  router.add('POST', '/api/posts/:id/lan/ticket', async ({ userId, params }) => {
    const lobby = rules.find(params.id);
    if (lobby.kind !== 'LAN') throw new HttpError(409, TEXT_NOT_LAN);
    if (!OPEN_STATUSES.includes(lobby.status)) throw new HttpError(409, TEXT_LOBBY_CLOSED);
    if (!store.flags.lanNetwork) throw new HttpError(409, TEXT_NETWORK_OFF);
    if (!store.isOnLobbyNetwork(lobby, userId)) throw new HttpError(403, TEXT_NOT_MEMBER);
    const octet = store.octetOf(lobby, userId);
    if (octet === null) throw new HttpError(409, TEXT_NETWORK_FULL);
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
