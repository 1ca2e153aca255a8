import { test, describe, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { startForTest } from './helpers.js';

const b64url = (bytes) => Buffer.from(bytes).toString('base64url');

function pkce() {
  const verifier = b64url(randomBytes(48));
  return { verifier, challenge: b64url(createHash('sha256').update(verifier).digest()), state: b64url(randomBytes(18)) };
}

function iatOf(token) {
  return JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString()).iat;
}

describe('sign-in', () => {
  let h;
  before(async () => {
    h = await startForTest();
  });
  after(() => h.close());
  beforeEach(() => h.control('reset'));

  /** Goes through the site page as a browser would and gives the code and state of the varkolin://auth link. */
  async function approveInBrowser({ challenge, state }, userId = 2) {
    const page = await h.call(`/app-login?challenge=${challenge}&state=${state}`);
    assert.equal(page.status, 200);
    assert.match(page.headers.get('content-type'), /^text\/html/);
    assert.ok(page.text.includes(`value="${challenge}"`));
    const confirm = await h.call('/app-login', {
      method: 'POST',
      body: new URLSearchParams({ challenge, state, userId: String(userId) }).toString(),
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    });
    assert.equal(confirm.status, 303);
    const link = new URL(confirm.headers.get('location'));
    assert.equal(link.protocol, 'varkolin:');
    assert.equal(link.host, 'auth');
    assert.equal(link.searchParams.get('state'), state);
    return link.searchParams.get('code');
  }

  test('the whole sign-in: site page, code exchange with the verifier, session user', async () => {
    const p = pkce();
    const code = await approveInBrowser(p);
    const ex = await h.call('/api/app-auth/token', { method: 'POST', body: { code: `  ${code}\n`, verifier: p.verifier } });
    assert.equal(ex.status, 200, ex.text);
    assert.deepEqual(Object.keys(ex.json), ['status', 'data', 'message']);
    assert.equal(ex.json.status, 'success');
    const { token } = ex.json.data;
    assert.equal(token.split('.').length, 3);
    assert.ok(Math.abs(iatOf(token) - Date.now() / 1000) < 5);

    const me = await h.call('/api/auth/me', { token });
    assert.equal(me.status, 200);
    assert.deepEqual(me.json.data, {
      id: 2,
      displayName: 'نیلوفر',
      avatarUrl: null,
      rank: 'ANCIENT',
      mainPosition: 'POS5',
      onboardingStep: null,
      email: null,
      phone: null,
    });
  });

  test('a code works once, and a wrong verifier spends it', async () => {
    const p = pkce();
    const code = await approveInBrowser(p);
    const wrong = await h.call('/api/app-auth/token', { method: 'POST', body: { code, verifier: pkce().verifier } });
    assert.equal(wrong.status, 400);
    assert.equal(wrong.json.status, 'error');
    assert.ok(wrong.json.message.length > 0);
    const late = await h.call('/api/app-auth/token', { method: 'POST', body: { code, verifier: p.verifier } });
    assert.equal(late.status, 400);

    const p2 = pkce();
    const code2 = await approveInBrowser(p2);
    const ok = await h.call('/api/app-auth/token', { method: 'POST', body: { code: code2, verifier: p2.verifier } });
    assert.equal(ok.status, 200);
    const again = await h.call('/api/app-auth/token', { method: 'POST', body: { code: code2, verifier: p2.verifier } });
    assert.equal(again.status, 400);
    assert.equal(again.json.status, 'error');
  });

  test('malformed sign-in requests are refused with an error envelope', async () => {
    const p = pkce();
    const cases = [
      { body: {}, status: 400 },
      { body: { code: 'x', verifier: 'short' }, status: 400 },
      { body: { code: 123, verifier: p.verifier }, status: 400 },
      { body: '{not json', status: 400 },
      { body: { code: 'unknown-code', verifier: p.verifier }, status: 400 },
    ];
    for (const c of cases) {
      const r = await h.call('/api/app-auth/token', { method: 'POST', body: c.body });
      assert.equal(r.status, c.status, JSON.stringify(c.body));
      assert.equal(r.json.status, 'error');
    }
    for (const q of [`challenge=short&state=${p.state}`, `challenge=${p.challenge}`, `challenge=${p.challenge}&state=<b>`]) {
      const page = await h.call(`/app-login?${q}`);
      assert.equal(page.status, 400, q);
      assert.ok(!page.text.includes('<b>'));
    }
  });

  test('refresh gives a token with a fresh issue time; bad tokens get 401', async () => {
    const old = await h.tokenFor(1, Math.floor(Date.now() / 1000) - 4 * 24 * 3600);
    assert.equal((await h.call('/api/auth/me', { token: old })).status, 200);
    const r = await h.call('/api/app-auth/refresh', { method: 'POST', token: old });
    assert.equal(r.status, 200);
    assert.ok(iatOf(r.json.data.token) > iatOf(old));
    assert.equal((await h.call('/api/auth/me', { token: r.json.data.token })).json.data.id, 1);

    const [head, body, sig] = old.split('.');
    const forged = `${head}.${b64url(JSON.stringify({ sub: 3, iat: iatOf(old) }))}.${sig}`;
    const expired = await h.tokenFor(1, Math.floor(Date.now() / 1000) - 31 * 24 * 3600);
    for (const token of [undefined, 'garbage', forged, expired, `${head}.${body}`]) {
      const me = await h.call('/api/auth/me', { token });
      assert.equal(me.status, 401, String(token));
      assert.equal(me.json.status, 'error');
      assert.equal((await h.call('/api/app-auth/refresh', { method: 'POST', token })).status, 401);
    }
  });

  test('CORS answers the interface origins with Authorization allowed, and nobody else', async () => {
    for (const origin of ['http://localhost:1420', 'http://127.0.0.1:4173', 'null', 'varkolin-app://localhost']) {
      const pre = await h.call('/api/auth/me', {
        method: 'OPTIONS',
        headers: { Origin: origin, 'Access-Control-Request-Method': 'GET', 'Access-Control-Request-Headers': 'authorization' },
      });
      assert.equal(pre.status, 204);
      assert.equal(pre.headers.get('access-control-allow-origin'), origin);
      assert.match(pre.headers.get('access-control-allow-headers'), /Authorization/);
      assert.match(pre.headers.get('access-control-allow-methods'), /PATCH/);
      const get = await h.call('/api/auth/me', { headers: { Origin: origin }, token: await h.tokenFor(1) });
      assert.equal(get.headers.get('access-control-allow-origin'), origin);
    }
    const foreign = await h.call('/api/auth/me', { method: 'OPTIONS', headers: { Origin: 'https://evil.example' } });
    assert.equal(foreign.headers.get('access-control-allow-origin'), null);
  });
});
