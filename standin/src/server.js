// Puts the stand-in together: one HTTPS server on loopback (API, site pages, event stream, update manifest, relay
// WebSocket) and the relay's UDP socket.
import https from 'node:https';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { registerAuth, LoginCodes, sitePage } from './auth.js';
import { EventHub, KEEPALIVE_MS } from './events.js';
import {
  HttpError,
  Router,
  TEXT_GENERIC,
  TEXT_NOT_FOUND,
  TEXT_SIGN_IN,
  corsHeaders,
  envelope,
  errorEnvelope,
  parseJsonBody,
  readBody,
  sendHtml,
  sendJson,
} from './http.js';
import { registerLobbies, relayRefusal } from './lobbies.js';
import { registerNotifications } from './notifications.js';
import { registerSocial } from './social.js';
import { registerPlayers } from './players.js';
import { registerMeta } from './meta.js';
import { registerShop } from './shop.js';
import { registerMedia } from './media.js';
import { Relay, RefusalCode, createRelayWss, handleUpgrade, startUdp } from './relay.js';
import { Store } from './store.js';
import { newSecret, verifySessionToken, verifyTicket } from './tokens.js';
import { offerUpdate, registerUpdate } from './update.js';
import { registerControl } from './control.js';
import { registerLobbyControl } from './lobby-control.js';

export const HOST = '127.0.0.1';
const REPO_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const DEFAULTS = {
  httpsPort: 8443,
  udpPort: 8444,
  publicHost: 'localhost',
  certFile: path.join(REPO_ROOT, '.cache/test-ca/server.crt'),
  keyFile: path.join(REPO_ROOT, '.cache/test-ca/server.key'),
  updateKeyFile: path.join(REPO_ROOT, '.cache/test-minisign/minisign.key'),
  updateVersion: null,
  updatePackage: null,
  updateSignedVersion: null,
  updateDeclaredSize: null,
  refreshInS: 600,
  ticketLifetimeS: 1800,
  keepaliveMs: KEEPALIVE_MS,
  testMode: false,
  extraOrigins: [],
  secret: null,
  // where the stand-in writes what a real service would send elsewhere (the phone code of a checkout)
  log: (line) => console.log(line),
  demoPassword: 'varkolin-demo',
};

const SITE_PAGES = {
  '/signup': 'ثبت نام',
  '/signup/steam': 'اتصال حساب استیم',
  '/signup/match': 'ثبت یه بازی',
  '/signup/profile': 'تکمیل پروفایل',
  '/dashboard': 'داشبورد',
  '/dashboard/settings': 'تنظیمات',
  '/dashboard/favorites': 'علاقهمندیها',
  '/dashboard/wallet': 'کیف پول',
  '/blog': 'وبلاگ',
  '/lan-guide': 'راهنمای بازی LAN',
  '/contact': 'تماس با ما',
};

const REQUEST_LOG_LIMIT = 1000;
const LOGGED_BODY_BYTES = 64 * 1024;
const SIGN_UP_EXEMPT = ['/api/auth/me', '/api/app-auth/refresh'];
const TEXT_UNVERIFIED = 'اول ثبت نامت رو توی سایت کامل کن.';

/** Starts the stand-in. Gives {httpsPort, udpPort, origin, close(), ...internals for tests}. */
export async function startStandin(options = {}) {
  const config = { ...DEFAULTS, ...options };
  const secret = config.secret ? Buffer.from(config.secret) : newSecret();
  const nowSeconds = () => Math.floor(Date.now() / 1000);
  const store = new Store();
  const codes = new LoginCodes();
  const hub = new EventHub(store, { keepaliveMs: config.keepaliveMs, extraOrigins: config.extraOrigins });
  const admission = { revoked: new Set(), closed: new Set() };

  const relay = new Relay({
    checkTicket: (text) => {
      const t = verifyTicket(secret, text, nowSeconds());
      if (t.ok) return t;
      return { ok: false, code: t.reason === 'expired' ? RefusalCode.EXPIRED : RefusalCode.BAD_TICKET };
    },
    admission: (lobbyId, userId) => relayRefusal(store, admission, lobbyId, userId),
  });

  let server;
  let udp;
  const state = {
    config,
    store,
    codes,
    hub,
    relay,
    admission,
    secret,
    nowSeconds,
    requestLog: [],
    scripts: [],
    update: null,
    httpsPort: () => server.address().port,
    udpPort: () => udp.address().port,
  };

  const router = new Router();
  registerAuth(router, state);
  registerLobbies(router, state);
  registerNotifications(router, state);
  registerSocial(router, state);
  registerPlayers(router, state);
  registerMeta(router, state);
  registerShop(router, state);
  registerMedia(router, state);
  router.add('GET', '/api/app/events', async ({ req, res, userId }) => hub.open(req, res, userId), { raw: true });
  registerUpdate(router, state);
  for (const [p, title] of Object.entries(SITE_PAGES)) {
    router.add('GET', p, async ({ res }) => sendHtml(res, 200, sitePage(title)), { raw: true, auth: false });
  }
  if (config.testMode) registerControl(router, state);
  if (config.testMode) registerLobbyControl(router, state);

  state.origin = () => `https://${config.publicHost}:${state.httpsPort()}`;

  server = https.createServer({ cert: readFileSync(config.certFile), key: readFileSync(config.keyFile) }, (req, res) => {
    handle(state, router, req, res).catch(() => {
      if (!res.headersSent) sendJson(res, 500, errorEnvelope(TEXT_GENERIC));
      else res.destroy();
    });
  });
  // Idle connections stay open a minute: a busy client (a test building a large upload) may come back to one after
  // the default five seconds, and a connection closed under it would reset its next request.
  server.keepAliveTimeout = 60_000;
  const wss = createRelayWss(relay);
  server.on('upgrade', (req, socket, head) => handleUpgrade(wss, req, socket, head));

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(config.httpsPort, HOST, () => {
      server.off('error', reject);
      resolve();
    });
  });
  try {
    udp = await startUdp(relay, { host: HOST, port: config.udpPort });
  } catch (err) {
    server.close();
    throw err;
  }

  state.updateError = 'no update offered';
  if (config.updateVersion || config.updatePackage) {
    try {
      await offerUpdate(state, {
        version: config.updateVersion,
        packageFile: config.updatePackage,
        keyFile: config.updateKeyFile,
        signedVersion: config.updateSignedVersion,
        declaredSize: config.updateDeclaredSize,
      });
    } catch (err) {
      state.updateError = err.message;
    }
  }

  state.close = async () => {
    hub.close();
    relay.reset();
    for (const client of wss.clients) client.terminate();
    udp.close();
    server.closeAllConnections();
    await new Promise((resolve) => server.close(() => resolve()));
  };
  return state;
}

function bearerUser(state, req) {
  const header = req.headers.authorization ?? '';
  const m = /^Bearer ([\x21-\x7e]+)$/.exec(header);
  return m ? verifySessionToken(state.secret, m[1], state.nowSeconds()) : null;
}

function takeScript(state, method, pathname) {
  const i = state.scripts.findIndex((s) => (s.method === '*' || s.method === method) && s.path === pathname);
  if (i < 0) return null;
  const script = state.scripts[i];
  script.remaining -= 1;
  if (script.remaining <= 0) state.scripts.splice(i, 1);
  return script;
}

async function handle(state, router, req, res) {
  const url = new URL(req.url ?? '/', 'https://localhost');
  const cors = corsHeaders(req, state.config.extraOrigins);
  // Upload routes read their own body after the bearer check, under their own limits.
  const upload = Boolean(router.match(req.method, url.pathname).route?.options.upload);
  const raw = upload ? Buffer.alloc(0) : await readBody(req).catch((err) => err);
  let logEntry = null;
  if (state.config.testMode && !url.pathname.startsWith('/__test/')) {
    if (state.requestLog.length >= REQUEST_LOG_LIMIT) state.requestLog.shift();
    logEntry = {
      at: new Date().toISOString(),
      method: req.method,
      path: url.pathname + url.search,
      bearer: Boolean(req.headers.authorization),
      contentType: req.headers['content-type'] ?? null,
      body: Buffer.isBuffer(raw) && !upload ? raw.subarray(0, LOGGED_BODY_BYTES).toString('utf8') : null,
      bodyBytes: Buffer.isBuffer(raw) && !upload ? raw.length : null,
    };
    state.requestLog.push(logEntry);
  }
  if (raw instanceof HttpError) return sendJson(res, raw.status, errorEnvelope(raw.message, raw.data), cors);
  if (raw instanceof Error) throw raw;

  if (req.method === 'OPTIONS') {
    res.writeHead(204, { ...cors, 'Content-Length': 0 });
    return res.end();
  }

  const script = url.pathname.startsWith('/__test/') ? null : takeScript(state, req.method, url.pathname);
  if (script) {
    if (script.delayMs > 0) await new Promise((r) => setTimeout(r, script.delayMs));
    if (script.drop) return req.socket.destroy();
    if (script.status !== null) {
      const body = script.body === undefined ? errorEnvelope(TEXT_GENERIC) : script.body;
      return sendJson(res, script.status, body, cors);
    }
  }

  const found = router.match(req.method, url.pathname);
  if (!found.route) {
    if (found.methods?.length) return sendJson(res, 405, errorEnvelope(TEXT_NOT_FOUND), { ...cors, Allow: found.methods.join(', ') });
    return sendJson(res, 404, errorEnvelope(TEXT_NOT_FOUND), cors);
  }
  const { route, params } = found;
  const needsAuth = route.options.auth ?? true;
  const userId = bearerUser(state, req);
  if (needsAuth && (userId === null || !state.store.user(userId))) {
    return sendJson(res, 401, errorEnvelope(TEXT_SIGN_IN), cors);
  }
  const step = needsAuth ? state.store.user(userId).onboardingStep : null;
  if (step && url.pathname.startsWith('/api/') && !SIGN_UP_EXEMPT.includes(url.pathname)) {
    // An account whose sign-up on the site is unfinished may only ask who it is.
    return sendJson(res, 403, errorEnvelope(TEXT_UNVERIFIED, { reason: 'unverified', next: `/signup/${step}` }), cors);
  }
  try {
    if (route.options.raw) return await route.handler({ req, res, url, params, userId, rawBody: raw, state });
    const body = parseJsonBody(raw);
    const data = await route.handler({ req, res, url, params, userId, body, rawBody: raw, state, logEntry });
    sendJson(res, 200, envelope(data === undefined ? null : data), cors);
  } catch (err) {
    if (err instanceof HttpError) return sendJson(res, err.status, errorEnvelope(err.message, err.data), cors);
    throw err;
  }
}
