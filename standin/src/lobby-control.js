// Test-only control calls for the lobby world: add a lobby, a member or a chat message, make a player answer.
// The feed flags go through /__test/summary and the world's reset through /__test/reset.
import { HttpError } from './http.js';
import { int, text } from './control.js';
import { lobbyView } from './lobbies.js';
import { GAME_MODES, POSITIONS, PROVIDERS, TEAMS } from './lobby-forms.js';
import { addLobbyMessage, addLobbyRecord } from './lobby-world.js';
import { demoAnswer } from './lobby-chat.js';

const STATUSES = ['ACTIVE', 'FULL', 'EXPIRED', 'CANCELLED', 'COMPLETED'];
const MEMBER_STATUSES = ['ACCEPTED', 'PENDING', 'INVITED', 'DECLINED', 'REMOVED'];
const MINUTE = 60 * 1000;
const MAX_MINUTES = 30 * 24 * 60;

function pick(value, name, list, fallback) {
  if (value === undefined) return fallback;
  if (!list.includes(value)) throw new HttpError(400, `${name} must be one of ${list.join(', ')}`);
  return value;
}

function codes(value, name, list, fallback) {
  if (value === undefined) return fallback;
  if (!Array.isArray(value) || !value.every((v) => list.includes(v))) throw new HttpError(400, `${name} must list ${list.join(', ')}`);
  return value;
}

function bool(value, name, fallback) {
  if (value === undefined) return fallback;
  if (typeof value !== 'boolean') throw new HttpError(400, `${name} must be true or false`);
  return value;
}

export function registerLobbyControl(router, state) {
  const { store } = state;
  const rules = state.lobbyRules;
  const add = (method, path, handler) => router.add(method, path, handler, { auth: false });
  const userOf = (value, name) => {
    const id = int(value, name);
    if (!store.user(id)) throw new HttpError(404, `no user ${id}`);
    return id;
  };
  const lobbyOf = (id) => {
    const lobby = store.lobby(id);
    if (!lobby) throw new HttpError(404, `no lobby ${id}`);
    return lobby;
  };

  add('POST', '/__test/lobbies', async ({ body }) => {
    const b = body ?? {};
    const kind = pick(b.kind, 'kind', ['STANDARD', 'LAN'], 'STANDARD');
    const hostId = userOf(b.hostId, 'hostId');
    const id = int(b.id, 'id', { min: 1, optional: true }) ?? store.nextLobbyId++;
    if (store.lobby(id)) throw new HttpError(409, `lobby ${id} exists`);
    const isLan = kind === 'LAN';
    const hostPosition = pick(b.hostPosition, 'hostPosition', POSITIONS, 'POS1');
    const neededPositions = codes(b.neededPositions, 'neededPositions', POSITIONS, isLan ? [] : POSITIONS.filter((p) => p !== hostPosition));
    const now = store.clock.now();
    const minutes = (value, name, fallback) => int(value, name, { min: -MAX_MINUTES, max: MAX_MINUTES, optional: true }) ?? fallback;
    const startIn = minutes(b.startInMinutes, 'startInMinutes', null);
    const lobby = addLobbyRecord(store, {
      id,
      kind,
      hostId,
      status: pick(b.status, 'status', STATUSES, 'ACTIVE'),
      rank: store.user(hostId).rank,
      hostPosition,
      hostTeam: isLan ? pick(b.hostTeam, 'hostTeam', TEAMS, 'RADIANT') : null,
      neededPositions,
      gameMode: pick(b.gameMode, 'gameMode', GAME_MODES, isLan ? 'ALL_PICK' : 'RANKED_ALL_PICK'),
      regions: isLan ? [] : codes(b.regions, 'regions', ['EU_WEST', 'EU_EAST', 'RUSSIA', 'DUBAI'], ['EU_WEST']),
      location: b.location === undefined ? null : text(b.location, 'location'),
      isp: isLan ? pick(b.isp, 'isp', PROVIDERS, 'TCI') : null,
      autoAccept: isLan && bool(b.autoAccept, 'autoAccept', false),
      hasVoice: bool(b.hasVoice, 'hasVoice', false),
      teamspeak: bool(b.teamspeak, 'teamspeak', false),
      voiceLink: b.voiceLink === undefined ? null : text(b.voiceLink, 'voiceLink'),
      description: text(b.description, 'description', { optional: true }) ?? 'لابی آزمایشی برای تست.',
      partySize: int(b.partySize, 'partySize', { min: 2, max: 10, optional: true }) ?? (isLan ? 10 : neededPositions.length + 1),
      lan: isLan ? { tool: 'VARKOLIN', network: `varkolin-${id}`, password: '', hostAddress: '10.77.0.1' } : null,
      hostRtt: int(b.hostRtt, 'hostRtt', { max: 65534, optional: true }) ?? null,
      createdAt: new Date(now - minutes(b.createdMinutesAgo, 'createdMinutesAgo', 1) * MINUTE).toISOString(),
      startAt: startIn === null ? null : new Date(now + startIn * MINUTE).toISOString(),
      expiresAt: new Date(now + minutes(b.expiresInMinutes, 'expiresInMinutes', 24 * 60) * MINUTE).toISOString(),
    });
    store.notifyChange(null);
    return lobbyView(rules, lobby, hostId);
  });

  add('POST', '/__test/lobbies/:id/members', async ({ params, body }) => {
    const lobby = lobbyOf(params.id);
    const userId = userOf(body?.userId, 'userId');
    if (userId === lobby.hostId || lobby.members.some((m) => m.userId === userId)) {
      throw new HttpError(409, `user ${userId} is already in lobby ${lobby.id}`);
    }
    const status = pick(body.status, 'status', MEMBER_STATUSES, 'ACCEPTED');
    const position = pick(body.position, 'position', POSITIONS, null);
    const team = pick(body.team, 'team', TEAMS, null);
    if (status === 'ACCEPTED' && rules.memberCount(lobby) >= lobby.partySize) throw new HttpError(409, `lobby ${lobby.id} is full`);
    const member = store.addMember(lobby, { userId, status: 'PENDING', position, team });
    if (status === 'ACCEPTED' && (position === null || (lobby.kind === 'LAN' && team === null))) {
      rules.admit(lobby, member);
    } else {
      member.status = status;
      rules.setFullness(lobby);
    }
    store.notifyChange(null);
    return { memberId: member.memberId, status: member.status, position: member.position, team: member.team };
  });

  add('POST', '/__test/lobbies/:id/messages', async ({ params, body }) => {
    const lobby = lobbyOf(params.id);
    const senderId = body?.userId === undefined || body.userId === null ? null : userOf(body.userId, 'userId');
    return addLobbyMessage(store, lobby, { senderId, body: text(body?.body, 'body') });
  });

  add('POST', '/__test/lobbies/:id/answer', async ({ params, body }) => {
    const lobby = lobbyOf(params.id);
    const userId = body?.userId === undefined ? null : userOf(body.userId, 'userId');
    return demoAnswer(store, lobby, { userId, body: text(body?.body, 'body', { optional: true }) ?? null });
  });
}
