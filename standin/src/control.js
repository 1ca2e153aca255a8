// Test-only control API under /__test/, registered only when the stand-in runs in test mode.
import { HttpError } from './http.js';
import { authLink } from './auth.js';
import { makeSessionToken } from './tokens.js';
import { RefusalCode } from './relay.js';
import { offerUpdate, withdrawUpdate } from './update.js';
import { registerWorldControl } from './world-control.js';

const SCRIPT_LIMIT = 100;
const MAX_DELAY_MS = 120000;

export function int(value, name, { min = 0, max = Number.MAX_SAFE_INTEGER, optional = false } = {}) {
  if (value === undefined && optional) return undefined;
  if (!Number.isInteger(value) || value < min || value > max) throw new HttpError(400, `${name} must be an integer from ${min} to ${max}`);
  return value;
}

export function text(value, name, { optional = false } = {}) {
  if (value === undefined && optional) return undefined;
  if (typeof value !== 'string') throw new HttpError(400, `${name} must be a string`);
  return value;
}

function lobbyOf(state, body) {
  const lobbyId = int(body?.lobbyId, 'lobbyId');
  if (!state.store.lobby(lobbyId)) throw new HttpError(404, `no lobby ${lobbyId}`);
  return lobbyId;
}

export function registerControl(router, state) {
  const { store, relay, codes, hub, config } = state;
  const add = (method, path, handler) => router.add(method, path, handler, { auth: false });

  add('POST', '/__test/reset', async () => {
    store.reset();
    codes.clear();
    relay.reset();
    state.admission.revoked.clear();
    state.admission.closed.clear();
    state.requestLog.length = 0;
    state.scripts.length = 0;
    return null;
  });

  add('POST', '/__test/token', async ({ body }) => {
    const userId = int(body?.userId, 'userId');
    if (!store.user(userId)) throw new HttpError(404, `no user ${userId}`);
    const iat = int(body?.iat, 'iat', { optional: true }) ?? state.nowSeconds();
    return { token: makeSessionToken(state.secret, userId, iat) };
  });

  add('POST', '/__test/login', async ({ body }) => {
    const userId = int(body?.userId, 'userId', { optional: true }) ?? 1;
    if (!store.user(userId)) throw new HttpError(404, `no user ${userId}`);
    const state_ = text(body?.state, 'state');
    const code = codes.issue({ challenge: text(body?.challenge, 'challenge'), state: state_, userId });
    return { code, link: authLink(code, state_) };
  });

  add('POST', '/__test/notifications', async ({ body }) => {
    const userId = int(body?.userId, 'userId');
    if (!store.user(userId)) throw new HttpError(404, `no user ${userId}`);
    const item = store.addNotification(userId, {
      type: text(body.type, 'type', { optional: true }),
      title: text(body.title, 'title'),
      body: body.body === null ? null : text(body.body, 'body', { optional: true }),
      link: body.link === null ? null : text(body.link, 'link', { optional: true }),
      read: body.read === true,
      friendRequest: body.friendRequest,
    });
    const { userId: _owner, ...view } = item;
    return view;
  });

  add('POST', '/__test/summary', async ({ body }) => {
    if (body?.unreadMessages !== undefined) {
      const userId = int(body.userId, 'userId');
      store.setUnreadMessages(userId, int(body.unreadMessages, 'unreadMessages'));
    }
    store.setFlags(body ?? {});
    if (body?.lanNetwork === false) {
      // Switching the network off closes every lobby's relay.
      for (const lobbyId of store.lobbies.keys()) relay.refuse(lobbyId, RefusalCode.CLOSED);
    }
    return { ...store.flags };
  });

  add('POST', '/__test/user', async ({ body }) => {
    const user = store.user(int(body?.userId, 'userId'));
    if (!user) throw new HttpError(404, 'no such user');
    const step = body.onboardingStep;
    if (step !== null && !['steam', 'match', 'profile'].includes(step)) {
      throw new HttpError(400, 'onboardingStep must be steam, match, profile or null');
    }
    user.onboardingStep = step;
    return store.sessionUser(user.id);
  });

  add('POST', '/__test/events/close', async () => {
    hub.closeAll();
    return null;
  });

  add('POST', '/__test/config', async ({ body }) => {
    const refreshIn = int(body?.refreshIn, 'refreshIn', { min: 1, max: 86400, optional: true });
    const ticketLifetime = int(body?.ticketLifetime, 'ticketLifetime', { min: -86400, max: 86400, optional: true });
    const keepaliveMs = int(body?.keepaliveMs, 'keepaliveMs', { min: 10, max: 600000, optional: true });
    if (refreshIn !== undefined) config.refreshInS = refreshIn;
    if (ticketLifetime !== undefined) config.ticketLifetimeS = ticketLifetime;
    if (keepaliveMs !== undefined) hub.keepaliveMs = keepaliveMs;
    return { refreshIn: config.refreshInS, ticketLifetime: config.ticketLifetimeS, keepaliveMs: hub.keepaliveMs };
  });

  // An update is offered only while a test asks for one.
  add('POST', '/__test/update', async ({ body }) => {
    const version = text(body?.version, 'version', { optional: true });
    const packageFile = text(body?.packageFile, 'packageFile', { optional: true }) ?? null;
    try {
      const pkg = await offerUpdate(state, { version, packageFile, keyFile: config.updateKeyFile });
      return { version: pkg.version, name: pkg.name, size: pkg.bytes.length };
    } catch (err) {
      throw new HttpError(409, `cannot offer the update: ${err.message}`);
    }
  });
  add('DELETE', '/__test/update', async () => {
    withdrawUpdate(state);
    return null;
  });

  add('POST', '/__test/script', async ({ body }) => {
    if (state.scripts.length >= SCRIPT_LIMIT) throw new HttpError(429, 'too many scripted replies');
    const path = text(body?.path, 'path');
    if (!path.startsWith('/')) throw new HttpError(400, 'path must start with /');
    const script = {
      method: text(body.method, 'method', { optional: true }) ?? '*',
      path,
      status: int(body.status, 'status', { min: 100, max: 599, optional: true }) ?? null,
      body: body.body,
      delayMs: int(body.delayMs, 'delayMs', { max: MAX_DELAY_MS, optional: true }) ?? 0,
      drop: body.drop === true,
      remaining: int(body.times, 'times', { min: 1, max: 1000, optional: true }) ?? 1,
    };
    state.scripts.push(script);
    return { pending: state.scripts.length };
  });

  add('DELETE', '/__test/script', async () => {
    state.scripts.length = 0;
    return null;
  });

  add('GET', '/__test/requests', async () => state.requestLog);
  add('DELETE', '/__test/requests', async () => {
    state.requestLog.length = 0;
    return null;
  });

  add('GET', '/__test/relay', async () => ({
    controls: { ...relay.controls },
    members: [...relay.members.values()].map((m) => ({
      lobbyId: m.lobbyId,
      userId: m.userId,
      octet: m.octet,
      transport: m.link.kind,
      lastRtt: m.lastRtt,
    })),
  }));

  add('POST', '/__test/relay', async ({ body }) => relay.setControls(body ?? {}));

  add('GET', '/__test/relay/frames', async () => relay.frameLog);
  add('DELETE', '/__test/relay/frames', async () => {
    relay.frameLog = [];
    return null;
  });

  add('POST', '/__test/relay/revoke', async ({ body }) => {
    const lobbyId = lobbyOf(state, body);
    const userId = int(body.userId, 'userId');
    state.admission.revoked.add(`${lobbyId}:${userId}`);
    return { refused: relay.refuse(lobbyId, RefusalCode.REVOKED, userId) };
  });

  add('POST', '/__test/relay/close', async ({ body }) => {
    const lobbyId = lobbyOf(state, body);
    state.admission.closed.add(lobbyId);
    return { refused: relay.refuse(lobbyId, RefusalCode.CLOSED) };
  });

  add('POST', '/__test/relay/refuse', async ({ body }) => {
    const lobbyId = lobbyOf(state, body);
    const code = int(body.code, 'code', { max: 255 });
    const userId = int(body.userId, 'userId', { optional: true }) ?? null;
    return { refused: relay.refuse(lobbyId, code, userId) };
  });

  add('POST', '/__test/relay/drop', async ({ body }) => {
    const lobbyId = body?.lobbyId === undefined ? null : lobbyOf(state, body);
    const transport = body?.transport === undefined ? null : text(body.transport, 'transport');
    if (transport !== null && !['udp', 'ws'].includes(transport)) throw new HttpError(400, 'transport must be udp or ws');
    return { dropped: relay.closeLinks({ lobbyId, transport }) };
  });

  registerWorldControl(router, state);
}
