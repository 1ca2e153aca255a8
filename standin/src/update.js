// The update manifest and its package, signed at start with the minisign key that set-up made.
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, writeFile, access } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
export const PLATFORM = 'linux-x86_64';
const SIGN_TIMEOUT_MS = 15000;

/**
 * Signs the package (a demo file when none is given) with minisign and gives
 * {version, name, bytes, signature} where signature is the base64 of the whole .minisig file.
 */
export async function preparePackage({ version, packageFile, keyFile, minisign = 'minisign' }) {
  await access(keyFile);
  const dir = await mkdtemp(path.join(tmpdir(), 'varkolin-standin-'));
  const name = packageFile ? path.basename(packageFile) : `varkolin-${version}-${PLATFORM}.pkg`;
  const bytes = packageFile ? await readFile(packageFile) : Buffer.from(`Varkolin ${version} test package\n`);
  const file = path.join(dir, name);
  await writeFile(file, bytes);
  const sigFile = `${file}.minisig`;
  await run(minisign, ['-S', '-s', keyFile, '-m', file, '-x', sigFile, '-t', `${name} ${version}`], {
    timeout: SIGN_TIMEOUT_MS,
  });
  const signature = (await readFile(sigFile)).toString('base64');
  return { version, name, bytes, signature };
}

export function manifest(pkg, origin, pubDate) {
  return {
    version: pkg.version,
    notes: 'نسخهٔ آزمایشی',
    pub_date: pubDate,
    platforms: {
      [PLATFORM]: { url: `${origin}/download/${encodeURIComponent(pkg.name)}`, signature: pkg.signature },
    },
  };
}
