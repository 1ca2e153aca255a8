// Relay clients for tests: one over UDP, one over the secure WebSocket, both collecting every frame they receive; and
// the members' own seal, written apart from the stand-in's code as the LAN service does it.
import { createCipheriv, createDecipheriv, randomBytes } from 'node:crypto';
import dgram from 'node:dgram';
import WebSocket from 'ws';

class FrameQueue {
  constructor() {
    this.frames = [];
    this.waiters = [];
  }

  push(bytes) {
    const waiter = this.waiters.findIndex((w) => w.match(bytes));
    if (waiter >= 0) {
      const [w] = this.waiters.splice(waiter, 1);
      clearTimeout(w.timer);
      w.resolve(bytes);
    } else {
      this.frames.push(bytes);
    }
  }

  /** The next frame that matches (frame type number or predicate), within a limit generous enough for a busy machine. */
  next(match = () => true, timeoutMs = 20_000) {
    const pred = typeof match === 'number' ? (b) => b[2] === match : match;
    const i = this.frames.findIndex(pred);
    if (i >= 0) return Promise.resolve(this.frames.splice(i, 1)[0]);
    return new Promise((resolve, reject) => {
      const w = { match: pred, resolve };
      w.timer = setTimeout(() => {
        this.waiters.splice(this.waiters.indexOf(w), 1);
        reject(new Error(`no matching frame within ${timeoutMs} ms`));
      }, timeoutMs);
      this.waiters.push(w);
    });
  }

  /** Waits the time and gives every frame that came meanwhile (and was not waited for). */
  async drain(ms) {
    await new Promise((r) => setTimeout(r, ms));
    return this.frames.splice(0);
  }
}

export async function udpClient(port) {
  const socket = dgram.createSocket('udp4');
  const queue = new FrameQueue();
  socket.on('message', (msg) => queue.push(msg));
  await new Promise((r) => socket.bind(0, '127.0.0.1', r));
  return {
    kind: 'udp',
    send: (bytes) => new Promise((r) => socket.send(Buffer.from(bytes), port, '127.0.0.1', r)),
    next: (m, t) => queue.next(m, t),
    drain: (ms) => queue.drain(ms),
    close: () => socket.close(),
  };
}

export async function wsClient(url) {
  const ws = new WebSocket(url);
  const queue = new FrameQueue();
  let closed = false;
  const closedPromise = new Promise((r) => ws.on('close', () => { closed = true; r(); }));
  ws.on('message', (data, isBinary) => isBinary && queue.push(data));
  await new Promise((resolve, reject) => {
    ws.once('open', resolve);
    ws.once('error', reject);
  });
  return {
    kind: 'ws',
    ws,
    send: (bytes) => new Promise((r) => ws.send(Buffer.from(bytes), { binary: true }, r)),
    next: (m, t) => queue.next(m, t),
    drain: (ms) => queue.drain(ms),
    closed: () => closed,
    whenClosed: () => closedPromise,
    close: () => ws.terminate(),
  };
}

export const frame = (type, ...parts) => Buffer.concat([Buffer.from([0x44, 0x01, type]), ...parts.map((p) => Buffer.from(p))]);

export function hello(ticket) {
  const t = Buffer.from(ticket, 'latin1');
  const len = Buffer.alloc(2);
  len.writeUInt16BE(t.length);
  return frame(1, len, t);
}

export function u64(n) {
  const b = Buffer.alloc(8);
  b.writeBigUInt64BE(BigInt(n));
  return b;
}

export function u16(n) {
  const b = Buffer.alloc(2);
  b.writeUInt16BE(n);
  return b;
}

/** Seals a packet as the member at the octet does: nonce ‖ ChaCha20-Poly1305 ciphertext ‖ tag, the octet as AAD. */
export function seal(key, octet, plain) {
  const nonce = randomBytes(12);
  const c = createCipheriv('chacha20-poly1305', key, nonce, { authTagLength: 16 });
  c.setAAD(Buffer.from([octet]));
  return Buffer.concat([nonce, c.update(plain), c.final(), c.getAuthTag()]);
}

/** Opens a packet sealed by the member at the octet; throws when it does not verify. */
export function open(key, octet, sealed) {
  const d = createDecipheriv('chacha20-poly1305', key, sealed.subarray(0, 12), { authTagLength: 16 });
  d.setAAD(Buffer.from([octet]));
  d.setAuthTag(sealed.subarray(sealed.length - 16));
  return Buffer.concat([d.update(sealed.subarray(12, sealed.length - 16)), d.final()]);
}
