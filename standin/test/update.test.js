import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { fileURLToPath } from 'node:url';
import { startForTest } from './helpers.js';

const run = promisify(execFile);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const pubFile = path.join(root, '.cache/test-minisign/minisign.pub');

async function verify(file, sigFile) {
  try {
    await run('minisign', ['-V', '-q', '-p', pubFile, '-m', file, '-x', sigFile]);
    return true;
  } catch {
    return false;
  }
}

describe('update manifest', () => {
  let h;
  before(async () => {
    h = await startForTest();
  });
  after(() => h.close());

  test('offers nothing until a test asks, and nothing again once withdrawn', async () => {
    assert.equal((await h.call('/download/latest.json')).status, 404);
    const offered = await h.control('update', { version: '0.9.1' });
    assert.equal(offered.version, '0.9.1');
    const r = await h.call('/download/latest.json');
    assert.equal(r.status, 200);
    assert.equal(r.json.version, '0.9.1');
    assert.equal((await h.call(new URL(r.json.platforms['linux-x86_64'].url).pathname)).status, 200);
    await h.control('update', undefined, 'DELETE');
    assert.equal((await h.call('/download/latest.json')).status, 404);
    const missing = await h.call('/__test/update', { method: 'POST', body: { packageFile: '/nonexistent/pkg.tar' } });
    assert.equal(missing.status, 409);
    assert.equal((await h.call('/download/latest.json')).status, 404);
  });

  test('names a newer version and a package whose signature verifies against the test key', async () => {
    await h.control('update', {});
    const r = await h.call('/download/latest.json');
    assert.equal(r.status, 200);
    const m = r.json;
    assert.deepEqual(Object.keys(m), ['version', 'notes', 'pub_date', 'platforms']);
    assert.ok(m.version > '0.4.5');
    const entry = m.platforms['linux-x86_64'];
    assert.ok(entry.url.startsWith(`${h.origin}/download/`));

    const sig = Buffer.from(entry.signature, 'base64').toString('utf8');
    const lines = sig.split('\n');
    assert.match(lines[0], /^untrusted comment: /);
    assert.equal(Buffer.from(lines[1], 'base64').subarray(0, 2).toString(), 'ED', 'prehashed signature');
    assert.match(lines[2], new RegExp(`^trusted comment: \\S+ ${m.version.replace(/\./g, '\\.')}$`));

    const pkg = await fetch(entry.url);
    assert.equal(pkg.status, 200);
    const bytes = Buffer.from(await pkg.arrayBuffer());
    assert.equal(entry.size, bytes.length);
    const dir = await mkdtemp(path.join(tmpdir(), 'update-test-'));
    const file = path.join(dir, 'pkg');
    await writeFile(file, bytes);
    await writeFile(`${file}.minisig`, sig);
    assert.equal(await verify(file, `${file}.minisig`), true);

    bytes[0] ^= 1;
    await writeFile(file, bytes);
    assert.equal(await verify(file, `${file}.minisig`), false, 'a changed package must not verify');
    assert.ok((await readFile(pubFile, 'utf8')).startsWith('untrusted comment'));
  });

  test('other download names are 404', async () => {
    await h.control('update', {});
    assert.equal((await h.call('/download/other.pkg')).status, 404);
    assert.equal((await h.call('/download/..%2Fsecret')).status, 404);
  });
});
