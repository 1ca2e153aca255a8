import { test, describe, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startForTest } from './helpers.js';

describe('test control API', () => {
  let h;
  before(async () => {
    h = await startForTest();
  });
  after(() => h.close());
  beforeEach(() => h.control('reset'));

  test('scripted replies: status and envelope for n calls, then the real route again', async () => {
    const token = await h.tokenFor(1);
    await h.control('script', {
      method: 'GET',
      path: '/api/auth/me',
      status: 403,
      body: { status: 'error', data: { reason: 'unverified', next: '/signup/steam' }, message: 'ثبت نامت کامل نیست.' },
      times: 2,
    });
    for (let i = 0; i < 2; i++) {
      const r = await h.call('/api/auth/me', { token });
      assert.equal(r.status, 403);
      assert.deepEqual(r.json.data, { reason: 'unverified', next: '/signup/steam' });
    }
    assert.equal((await h.call('/api/auth/me', { token })).status, 200);
  });

  test('scripted delay and dropped connection', async () => {
    const token = await h.tokenFor(1);
    await h.control('script', { path: '/api/auth/me', delayMs: 300 });
    const t0 = Date.now();
    const slow = await h.call('/api/auth/me', { token });
    assert.equal(slow.status, 200, 'a delay alone keeps the real reply');
    assert.ok(Date.now() - t0 >= 280);
    await h.control('script', { path: '/api/auth/me', drop: true });
    await assert.rejects(h.call('/api/auth/me', { token }));
    assert.equal((await h.call('/api/auth/me', { token })).status, 200);
  });

  test('the request log keeps method, path with query and the raw body text', async () => {
    const raw = '{"code":"abc",  "verifier":"x"}';
    await h.call('/api/app-auth/token', { method: 'POST', body: raw });
    await h.call('/api/app/lobbies?x=1', { token: await h.tokenFor(1) });
    const log = await h.control('requests', undefined, 'GET');
    assert.deepEqual(
      log.map((e) => [e.method, e.path, e.body]),
      [
        ['POST', '/api/app-auth/token', raw],
        ['GET', '/api/app/lobbies?x=1', ''],
      ],
    );
    assert.equal(log[1].bearer, true);
    assert.ok(!JSON.stringify(log).includes('Bearer'), 'the log keeps no token');
  });

  test('login approval without a browser hands back a usable code', async () => {
    const { createHash } = await import('node:crypto');
    const verifier = 'v'.repeat(64);
    const challenge = createHash('sha256').update(verifier).digest('base64url');
    const { code, link } = await h.control('login', { challenge, state: 'abcdefghijklmnopqrstuvwx', userId: 3 });
    assert.equal(new URL(link).searchParams.get('code'), code);
    const ex = await h.call('/api/app-auth/token', { method: 'POST', body: { code, verifier } });
    assert.equal((await h.call('/api/auth/me', { token: ex.json.data.token })).json.data.id, 3);
  });

  test('bad control input is refused with 400', async () => {
    for (const [p, body] of [
      ['script', { path: 'no-slash' }],
      ['script', { path: '/x', status: 99 }],
      ['notifications', { userId: 1 }],
      ['notifications', { userId: 1, title: 't', friendRequest: { id: 0, status: 'PENDING' } }],
      ['notifications', { userId: 1, title: 't', friendRequest: { id: 3 } }],
      ['notifications', { userId: 1, title: 't', friendRequest: 'PENDING' }],
      ['relay/revoke', { lobbyId: 'x', userId: 1 }],
      ['relay/drop', { transport: 'tcp' }],
    ]) {
      const r = await h.call(`/__test/${p}`, { method: 'POST', body });
      assert.equal(r.status, 400, `${p} ${JSON.stringify(body)}`);
    }
  });
});

describe('without test mode', () => {
  test('the control API does not exist', async () => {
    const h = await startForTest({ testMode: false });
    try {
      const r = await h.call('/__test/reset', { method: 'POST' });
      assert.equal(r.status, 404);
    } finally {
      await h.close();
    }
  });
});

describe('command line', () => {
  test('starts with demo data, prints where it listens, serves, and stops on SIGTERM', async (t) => {
    const main = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../src/main.js');
    const child = spawn(process.execPath, [main, '--https-port', '0', '--udp-port', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
    // A failed check must not leave the stand-in running: the test file would never end.
    t.after(() => {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    });
    let out = '';
    const origin = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no start line: ${out}`)), 10000);
      child.stdout.on('data', (d) => {
        out += d;
        const m = /api, site, events, update: (https:\/\/localhost:\d+)/.exec(out);
        if (m && /relay udp: +127\.0\.0\.1:\d+/.test(out)) {
          clearTimeout(timer);
          resolve(m[1]);
        }
      });
      child.on('exit', (code) => reject(new Error(`exited ${code}: ${out}`)));
    });
    // No update is offered unless asked for (--update-version, or a test through the control API).
    const r = await fetch(`${origin}/download/latest.json`);
    assert.equal(r.status, 404);
    const control = await fetch(`${origin}/__test/reset`, { method: 'POST' });
    assert.equal(control.status, 404, 'no control API unless asked for');
    const code = await new Promise((resolve) => {
      child.on('exit', resolve);
      child.kill('SIGTERM');
    });
    assert.equal(code, 0);
  });

  test('with --exit-with-parent it ends when its standard input closes', async () => {
    const main = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../src/main.js');
    const child = spawn(process.execPath, [main, '--https-port', '0', '--udp-port', '0', '--exit-with-parent'], {
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    await new Promise((resolve) => child.stdout.once('data', resolve));
    const exited = new Promise((resolve) => child.on('exit', resolve));
    child.stdin.end();
    assert.equal(await exited, 0);
  });

  test('bad options end with exit code 2 and the usage', async () => {
    const main = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../src/main.js');
    for (const args of [['--https-port', '70000'], ['--what']]) {
      const child = spawn(process.execPath, [main, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
      let err = '';
      child.stderr.on('data', (d) => (err += d));
      const code = await new Promise((resolve) => child.on('exit', resolve));
      assert.equal(code, 2, args.join(' '));
      assert.match(err, /varkolin-standin/);
    }
  });
});
