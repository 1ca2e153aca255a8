// The update manifest and its package, signed with the minisign key that set-up made. Nothing is offered unless
// asked for: at start with --update-version/--update-package, or by a test through the control API. A real
// package is a tar archive holding the programs `varkolin` and `varkolin-lan`; without a package file a small text
// file is offered, which a client must refuse to install.
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, writeFile, access, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { TEXT_NOT_FOUND, errorEnvelope, sendJson } from './http.js';

const run = promisify(execFile);
export const PLATFORM = 'linux-x86_64';
const SIGN_TIMEOUT_MS = 15000;

/**
 * Signs the package (a demo file when none is given) with minisign and gives
 * {version, name, bytes, signature} where signature is the base64 of the whole .minisig file. The trusted comment
 * is "<file name> <version>": the signature vouches for the version (`signedVersion`, when given, stands in for it,
 * so that tests can offer a package signed as another version).
 */
export async function preparePackage({
  version,
  packageFile,
  keyFile,
  signedVersion = null,
  declaredSize = null,
  minisign = 'minisign',
}) {
  await access(keyFile);
  const dir = await mkdtemp(path.join(tmpdir(), 'varkolin-standin-'));
  try {
    const name = packageFile ? path.basename(packageFile) : `varkolin-${version}-${PLATFORM}.pkg`;
    const bytes = packageFile ? await readFile(packageFile) : Buffer.from(`Varkolin ${version} test package\n`);
    const file = path.join(dir, name);
    await writeFile(file, bytes);
    const sigFile = `${file}.minisig`;
    await run(minisign, ['-S', '-s', keyFile, '-m', file, '-x', sigFile, '-t', `${name} ${signedVersion ?? version}`], {
      timeout: SIGN_TIMEOUT_MS,
    });
    const signature = (await readFile(sigFile)).toString('base64');
    return { version, name, bytes, signature, size: declaredSize ?? bytes.length, pubDate: new Date().toISOString() };
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

export const DEFAULT_UPDATE_VERSION = '0.4.6';

/** Offers an update from now on (replacing any earlier offer); gives the prepared package. */
export async function offerUpdate(state, { version, packageFile = null, keyFile, signedVersion = null, declaredSize = null }) {
  state.update = await preparePackage({
    version: version ?? DEFAULT_UPDATE_VERSION,
    packageFile,
    keyFile,
    signedVersion,
    declaredSize,
  });
  state.updateError = null;
  return state.update;
}

/** Offers nothing from now on: the manifest answers 404 as when no release is published. */
export function withdrawUpdate(state) {
  state.update = null;
  state.updateError = 'no update offered';
}

export function manifest(pkg, origin) {
  return {
    version: pkg.version,
    notes: 'نسخهٔ آزمایشی',
    pub_date: pkg.pubDate,
    platforms: {
      [PLATFORM]: {
        url: `${origin}/download/${encodeURIComponent(pkg.name)}`,
        signature: pkg.signature,
        size: pkg.size,
      },
    },
  };
}

/** `state.update` is the prepared package, or null when none is offered or signing failed (then both answer 404). */
export function registerUpdate(router, state) {
  router.add('GET', '/download/latest.json', async ({ res }) => {
    if (!state.update) return sendJson(res, 404, errorEnvelope(TEXT_NOT_FOUND));
    sendJson(res, 200, manifest(state.update, state.origin()));
  }, { raw: true, auth: false });

  router.add('GET', '/download/:name', async ({ res, params }) => {
    if (!state.update || params.name !== state.update.name) return sendJson(res, 404, errorEnvelope(TEXT_NOT_FOUND));
    res.writeHead(200, {
      'Content-Type': 'application/octet-stream',
      'Content-Length': state.update.bytes.length,
      'Cache-Control': 'no-store',
    });
    res.end(state.update.bytes);
  }, { raw: true, auth: false });
}
