// The signing secret kept in a file across starts, so the session tokens a stand-in issued still count after it
// starts again (a local client stays signed in). The file is made once, readable and writable by its owner only;
// stand-ins started side by side agree on the first one written.
import { randomBytes } from 'node:crypto';
import { closeSync, constants, linkSync, mkdirSync, openSync, readSync, unlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';

export const SECRET_BYTES = 32;
/** The file holds the secret in hex and a line feed; anything longer is not one of ours. */
const SECRET_FILE_MAX_BYTES = 2 * SECRET_BYTES + 2;
const SECRET_TEXT = new RegExp(`^[0-9a-f]{${2 * SECRET_BYTES}}$`);

/** The secret in `file`, or null when there is no file. Throws when the file holds something else. */
export function readSecretFile(file) {
  let fd;
  try {
    fd = openSync(file, constants.O_RDONLY | constants.O_NOFOLLOW);
  } catch (err) {
    if (err.code === 'ENOENT') return null;
    throw err;
  }
  try {
    const buf = Buffer.alloc(SECRET_FILE_MAX_BYTES + 1);
    const n = readSync(fd, buf, 0, buf.length, 0);
    const text = buf.subarray(0, n).toString('utf8').trim();
    if (n > SECRET_FILE_MAX_BYTES || !SECRET_TEXT.test(text)) {
      throw new Error(`${file} does not hold a secret (${2 * SECRET_BYTES} hex digits); remove it to make a new one`);
    }
    return Buffer.from(text, 'hex');
  } finally {
    closeSync(fd);
  }
}

/** The secret in `file`, made (with a new random secret, owner-only) when there is none yet. */
export function loadOrCreateSecret(file) {
  const kept = readSecretFile(file);
  if (kept) return kept;
  mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
  // Written whole under a name of its own, then linked into place: a start beside this one never reads half a
  // secret, and when it linked its own first, that one counts for both.
  const draft = `${file}.${process.pid}.${randomBytes(6).toString('hex')}`;
  writeFileSync(draft, randomBytes(SECRET_BYTES).toString('hex') + '\n', { mode: 0o600, flag: 'wx' });
  try {
    linkSync(draft, file);
  } catch (err) {
    if (err.code !== 'EEXIST') throw err;
  } finally {
    unlinkSync(draft);
  }
  const made = readSecretFile(file);
  if (!made) throw new Error(`${file} vanished while it was made`);
  return made;
}
