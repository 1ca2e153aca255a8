// Starts a stand-in on free ports for one test file and talks to it over real HTTPS, trusting only the test CA.
import { startStandin } from '../src/server.js';

const MAGIC = {
  'image/png': [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a],
  'image/jpeg': [0xff, 0xd8, 0xff, 0xe0],
  'image/webp': [...Buffer.from('RIFF\0\0\0\0WEBPVP8 ')],
  'video/mp4': [0, 0, 0, 0x18, ...Buffer.from('ftypisom')],
  'video/webm': [0x1a, 0x45, 0xdf, 0xa3],
};

/** A file of the given size whose first bytes are those of the type (or of `looksLike`). */
export function fakeFile(type, size, looksLike = type) {
  const bytes = new Uint8Array(size);
  bytes.set((MAGIC[looksLike] ?? []).slice(0, size));
  return new Blob([bytes], { type });
}

export async function startForTest(options = {}) {
  const standin = await startStandin({ httpsPort: 0, udpPort: 0, testMode: true, ...options });
  const origin = `https://localhost:${standin.httpsPort()}`;

  /** Calls the service; gives {status, headers, json, text}. */
  async function call(path, { method = 'GET', token, body, headers = {} } = {}) {
    const h = { ...headers };
    if (token) h.Authorization = `Bearer ${token}`;
    let payload;
    if (body !== undefined) {
      payload = typeof body === 'string' ? body : JSON.stringify(body);
      h['Content-Type'] ??= 'application/json';
    }
    const res = await fetch(origin + path, { method, headers: h, body: payload, redirect: 'manual' });
    const text = await res.text();
    let json = null;
    try {
      json = JSON.parse(text);
    } catch {}
    return { status: res.status, headers: res.headers, json, text };
  }

  /** Calls the test control API and gives the envelope's data, failing on anything but success. */
  async function control(path, body, method = 'POST') {
    const r = await call(`/__test/${path}`, { method, body });
    if (r.json?.status !== 'success') throw new Error(`control ${path}: ${r.status} ${r.text}`);
    return r.json.data;
  }

  async function tokenFor(userId, iat) {
    return (await control('token', iat === undefined ? { userId } : { userId, iat })).token;
  }

  /** Posts multipart form data: fields is [[name, text] or [name, Blob, file name]]. Gives {status, json}. */
  async function upload(path, token, fields) {
    const form = new FormData();
    for (const [name, value, fileName] of fields) {
      if (fileName === undefined) form.append(name, value);
      else form.append(name, value, fileName);
    }
    const res = await fetch(origin + path, { method: 'POST', headers: { Authorization: `Bearer ${token}` }, body: form });
    return { status: res.status, json: await res.json() };
  }

  return { standin, origin, call, control, tokenFor, upload, close: () => standin.close() };
}
