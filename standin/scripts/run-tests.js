#!/usr/bin/env node
// Runs the test files with node's test runner, trusting the test certificate authority the way the native test builds
// do, and ends with the line "N passed, N failed".
import { spawn } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const pkg = path.resolve(here, '..');
const ca = path.resolve(pkg, '../.cache/test-ca/ca.crt');
if (!existsSync(ca)) {
  console.error(`missing ${ca}: run scripts/setup.sh (or scripts/test-ca.sh) first`);
  console.log('0 passed, 1 failed');
  process.exit(1);
}
const files = readdirSync(path.join(pkg, 'test'))
  .filter((f) => f.endsWith('.test.js'))
  .sort()
  .map((f) => path.join('test', f));

const child = spawn(process.execPath, ['--test', '--test-reporter=spec', ...process.argv.slice(2), ...files], {
  cwd: pkg,
  env: { ...process.env, NODE_EXTRA_CA_CERTS: ca },
  stdio: ['ignore', 'pipe', 'inherit'],
});
let passed = 0;
let failed = 0;
let rest = '';
child.stdout.on('data', (chunk) => {
  process.stdout.write(chunk);
  const lines = (rest + chunk.toString('utf8')).split('\n');
  rest = lines.pop();
  for (const line of lines) {
    const m = /^\S*\s*(pass|fail) (\d+)\s*$/.exec(line.replace(/\x1b\[[0-9;]*m/g, ''));
    if (m) m[1] === 'pass' ? (passed = Number(m[2])) : (failed = Number(m[2]));
  }
});
child.on('close', (code) => {
  if (code !== 0 && failed === 0) failed = 1;
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(code ?? 1);
});
