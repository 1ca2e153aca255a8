// Sign-in: the site page that approves an app login (PKCE challenge and state in, one-time code out through the
// varkolin://auth link), the code exchange, the token refresh and the session user.
import { createHash, randomBytes, timingSafeEqual } from 'node:crypto';
import { HttpError, TEXT_SIGN_IN, escapeHtml, parseFormBody, sendHtml } from './http.js';
import { makeSessionToken } from './tokens.js';

export const CODE_LIFETIME_MS = 10 * 60 * 1000;
const MAX_PENDING_CODES = 1000;
const CHALLENGE_RE = /^[A-Za-z0-9_-]{43}$/;
const STATE_RE = /^[A-Za-z0-9_-]{1,128}$/;
const VERIFIER_RE = /^[A-Za-z0-9._~-]{43,128}$/;

export const TEXT_CODE_INVALID = 'کد ورود معتبر نیست یا قبلا استفاده شده؛ دوباره «ورود با سایت» رو بزن.';
export const TEXT_VERIFIER_MISMATCH = 'این کد ورود مال این برنامه نیست؛ دوباره «ورود با سایت» رو بزن.';
export const TEXT_EXCHANGE_INCOMPLETE = 'درخواست ورود ناقص بود.';
export const TEXT_USER_UNKNOWN = 'این حساب دیگه وجود نداره.';

export function challengeOf(verifier) {
  return createHash('sha256').update(verifier, 'utf8').digest('base64url');
}

/** One-time login codes, each bound to the PKCE challenge and state of one app login. */
export class LoginCodes {
  constructor(now = () => Date.now()) {
    this.now = now;
    this.codes = new Map();
  }

  issue({ challenge, state, userId }) {
    if (!CHALLENGE_RE.test(challenge ?? '')) throw new HttpError(400, 'challenge نامعتبره.');
    if (!STATE_RE.test(state ?? '')) throw new HttpError(400, 'state نامعتبره.');
    this.purge();
    if (this.codes.size >= MAX_PENDING_CODES) throw new HttpError(429, 'درخواستهای ورود زیادن؛ کمی بعد دوباره امتحان کن.');
    const code = randomBytes(32).toString('base64url');
    this.codes.set(code, { challenge, state, userId, expiresAt: this.now() + CODE_LIFETIME_MS });
    return code;
  }

  /** Takes the code out (it works once, right or wrong) and checks the verifier against its challenge. */
  redeem(code, verifier) {
    const entry = this.codes.get(code);
    this.codes.delete(code);
    if (!entry || entry.expiresAt <= this.now()) throw new HttpError(400, TEXT_CODE_INVALID);
    const expected = Buffer.from(entry.challenge);
    const given = Buffer.from(challengeOf(verifier));
    if (given.length !== expected.length || !timingSafeEqual(given, expected)) {
      throw new HttpError(400, TEXT_VERIFIER_MISMATCH);
    }
    return entry.userId;
  }

  purge() {
    const now = this.now();
    for (const [code, entry] of this.codes) if (entry.expiresAt <= now) this.codes.delete(code);
  }

  clear() {
    this.codes.clear();
  }
}

/** The varkolin://auth link that hands a code back to the app. */
export function authLink(code, state) {
  return `varkolin://auth?${new URLSearchParams({ code, state })}`;
}

/** A plain site page in the service's look. */
export function page(title, body) {
  return `<!doctype html>
<html lang="fa" dir="rtl"><head><meta charset="utf-8"><title>${escapeHtml(title)}</title>
<style>body{font-family:sans-serif;background:#121317;color:#eee;max-width:32rem;margin:4rem auto;padding:0 1rem}
button{font-size:1rem;padding:.5rem 1.5rem}select{font-size:1rem}</style></head>
<body>${body}</body></html>`;
}

export function sitePage(title) {
  return page(title, `<h1>${escapeHtml(title)}</h1><p>این صفحه مال سایت آزمایشی وارکولینه.</p>`);
}

export function registerAuth(router, { store, secret, codes, nowSeconds }) {
  router.add('GET', '/app-login', async ({ res, url }) => {
    const challenge = url.searchParams.get('challenge') ?? '';
    const state = url.searchParams.get('state') ?? '';
    if (!CHALLENGE_RE.test(challenge) || !STATE_RE.test(state)) {
      sendHtml(res, 400, page('ورود به وارکولین', '<h1>لینک ورود خرابه</h1><p>از توی اپ دوباره «ورود با سایت» رو بزن.</p>'));
      return;
    }
    const options = [...store.users.values()]
      .map((u) => `<option value="${u.id}">${escapeHtml(u.displayName)}</option>`)
      .join('');
    sendHtml(res, 200, page('ورود به وارکولین', `<h1>ورود به اپ وارکولین</h1>
<p>اپ وارکولین میخواد با حسابت وارد بشه.</p>
<form method="post" action="/app-login">
<input type="hidden" name="challenge" value="${escapeHtml(challenge)}">
<input type="hidden" name="state" value="${escapeHtml(state)}">
<p><label>حساب: <select name="userId">${options}</select></label></p>
<p><button type="submit">تایید ورود</button></p>
</form>`));
  }, { raw: true, auth: false });

  router.add('POST', '/app-login', async ({ res, rawBody }) => {
    const form = parseFormBody(rawBody);
    const userId = Number(form.get('userId') ?? '1');
    if (!store.user(userId)) throw new HttpError(400, TEXT_USER_UNKNOWN);
    const state = form.get('state') ?? '';
    const code = codes.issue({ challenge: form.get('challenge') ?? '', state, userId });
    res.writeHead(303, { Location: authLink(code, state), 'Cache-Control': 'no-store', 'Content-Length': 0 });
    res.end();
  }, { raw: true, auth: false });

  router.add('POST', '/api/app-auth/token', async ({ body }) => {
    const code = typeof body?.code === 'string' ? body.code.trim() : '';
    const verifier = typeof body?.verifier === 'string' ? body.verifier : '';
    if (!code || !VERIFIER_RE.test(verifier)) throw new HttpError(400, TEXT_EXCHANGE_INCOMPLETE);
    const userId = codes.redeem(code, verifier);
    if (!store.user(userId)) throw new HttpError(400, TEXT_USER_UNKNOWN);
    return { token: makeSessionToken(secret, userId, nowSeconds()) };
  }, { auth: false });

  router.add('POST', '/api/app-auth/refresh', async ({ userId }) => ({
    token: makeSessionToken(secret, userId, nowSeconds()),
  }));

  router.add('GET', '/api/auth/me', async ({ userId }) => {
    const user = store.sessionUser(userId);
    if (!user) throw new HttpError(401, TEXT_SIGN_IN);
    return user;
  });
}
