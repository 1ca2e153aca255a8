// Starts a stand-in on free ports for one test file and talks to it over real HTTPS, trusting only the test CA.
import { startStandin } from '../src/server.js';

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

  return { standin, origin, call, control, tokenFor, close: () => standin.close() };
}
