import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { SECRET_BYTES, loadOrCreateSecret, readSecretFile } from '../src/secret-file.js';

const MAIN = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../src/main.js');

function tempDir(t) {
  const dir = mkdtempSync(path.join(tmpdir(), 'standin-secret-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

describe('the secret file', () => {
  test('is made once, owner-only, and read back unchanged', (t) => {
    const file = path.join(tempDir(t), 'standin', 'secret');
    const made = loadOrCreateSecret(file);
    assert.equal(made.length, SECRET_BYTES);
    assert.equal(statSync(file).mode & 0o777, 0o600);
    assert.equal(statSync(path.dirname(file)).mode & 0o077, 0);
    assert.deepEqual(loadOrCreateSecret(file), made);
    assert.deepEqual(readSecretFile(file), made);
  });

  test('a missing file reads as none; a file that holds something else is refused, not replaced', (t) => {
    const dir = tempDir(t);
    assert.equal(readSecretFile(path.join(dir, 'none')), null);
    const cases = [
      ['short', 'ab'.repeat(SECRET_BYTES - 1)],
      ['long', 'ab'.repeat(SECRET_BYTES) + '00'],
      ['not hex', 'zz'.repeat(SECRET_BYTES)],
      ['padded', 'ab'.repeat(SECRET_BYTES) + '\n'.repeat(8)],
    ];
    for (const [name, text] of cases) {
      const file = path.join(dir, name);
      writeFileSync(file, text);
      assert.throws(() => loadOrCreateSecret(file), /does not hold a secret/, name);
    }
    // a link is not followed
    const target = path.join(dir, 'target');
    writeFileSync(target, 'ab'.repeat(SECRET_BYTES));
    symlinkSync(target, path.join(dir, 'link'));
    assert.throws(() => readSecretFile(path.join(dir, 'link')), { code: 'ELOOP' });
  });

  /** Starts the command line with the control API and gives its origin and a way to stop it. */
  async function start(t, args) {
    const child = spawn(process.execPath, [MAIN, '--https-port', '0', '--udp-port', '0', '--test', ...args], {
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const stop = () => {
      if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
      return new Promise((resolve) => {
        child.on('exit', resolve);
        child.kill('SIGTERM');
      });
    };
    t.after(stop);
    let out = '';
    const origin = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no start line: ${out}`)), 30000);
      child.stdout.on('data', (d) => {
        out += d;
        const m = /api, site, events, update: (https:\/\/localhost:\d+)/.exec(out);
        if (m) {
          clearTimeout(timer);
          resolve(m[1]);
        }
      });
      child.on('exit', (code) => reject(new Error(`exited ${code}: ${out}`)));
    });
    return { origin, stop };
  }

  const tokenFrom = async (origin) => {
    const r = await fetch(`${origin}/__test/token`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ userId: 1 }),
    });
    return (await r.json()).data.token;
  };
  const meStatus = async (origin, token) =>
    (await fetch(`${origin}/api/auth/me`, { headers: { Authorization: `Bearer ${token}` } })).status;

  test('keeps a session token good across starts with --secret-file, and only with it', async (t) => {
    const file = path.join(tempDir(t), 'secret');
    const first = await start(t, ['--secret-file', file]);
    const token = await tokenFrom(first.origin);
    assert.equal(await meStatus(first.origin, token), 200);
    await first.stop();

    const again = await start(t, ['--secret-file', file]);
    assert.equal(await meStatus(again.origin, token), 200);
    await again.stop();

    const fresh = await start(t, []);
    assert.equal(await meStatus(fresh.origin, token), 401);
  });
});
