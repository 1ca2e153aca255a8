import { test, describe, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { startForTest } from './helpers.js';

const ISO = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/;

/** Opens the event stream and collects its raw blocks (text before each LF LF). */
async function openStream(h, token, headers = {}) {
  const controller = new AbortController();
  const res = await fetch(`${h.origin}/api/app/events`, {
    headers: { Authorization: `Bearer ${token}`, Accept: 'text/event-stream', ...headers },
    signal: controller.signal,
  });
  const blocks = [];
  const waiters = [];
  let buffer = '';
  (async () => {
    const decoder = new TextDecoder();
    try {
      for await (const chunk of res.body) {
        buffer += decoder.decode(chunk, { stream: true });
        let i;
        while ((i = buffer.indexOf('\n\n')) >= 0) {
          blocks.push(buffer.slice(0, i));
          buffer = buffer.slice(i + 2);
          for (const w of waiters.splice(0)) w();
        }
      }
    } catch {}
  })();
  return {
    res,
    blocks,
    close: () => controller.abort(),
    /** Waits for the n-th block (0-based) that matches. */
    async block(pred, n = 0, timeoutMs = 20_000) {
      const deadline = Date.now() + timeoutMs;
      for (;;) {
        const found = blocks.filter(pred);
        if (found.length > n) return found[n];
        if (Date.now() > deadline) throw new Error(`no block; got ${JSON.stringify(blocks)}`);
        await new Promise((r) => {
          waiters.push(r);
          setTimeout(r, 50);
        });
      }
    },
  };
}

const isSummary = (b) => b.startsWith('event: summary\n');
const summaryOf = (block) => JSON.parse(block.slice('event: summary\ndata: '.length));

describe('event stream', () => {
  let h;
  let streams = [];
  before(async () => {
    h = await startForTest({ keepaliveMs: 150 });
  });
  after(() => h.close());
  beforeEach(async () => {
    for (const s of streams) s.close();
    streams = [];
    await h.control('reset');
  });
  const open = async (...args) => {
    const s = await openStream(h, ...args);
    streams.push(s);
    return s;
  };

  test('a summary in the exact form right after connecting, then keep-alive comments', async () => {
    const s = await open(await h.tokenFor(1), { Origin: 'http://localhost:1420' });
    assert.equal(s.res.status, 200);
    assert.match(s.res.headers.get('content-type'), /^text\/event-stream/);
    assert.equal(s.res.headers.get('content-encoding'), null);
    assert.equal(s.res.headers.get('access-control-allow-origin'), 'http://localhost:1420');
    const first = await s.block(() => true);
    assert.match(first, /^event: summary\ndata: \{[^\n]*\}$/);
    const summary = summaryOf(first);
    assert.deepEqual(Object.keys(summary), ['latestUnreadAt', 'unreadNotifications', 'unreadMessages', 'party', 'nationalInternet', 'lanNetwork']);
    assert.match(summary.latestUnreadAt, ISO);
    assert.equal(summary.unreadNotifications, 1);
    assert.equal(summary.party, 101);
    assert.equal(typeof summary.nationalInternet, 'boolean');
    const ka = await s.block((b) => b === ': ka', 1);
    assert.equal(ka, ': ka');
  });

  test('new notifications push summaries whose latestUnreadAt strictly grows as text and names the newest unread', async () => {
    const token = await h.tokenFor(1);
    const s = await open(token);
    const before = summaryOf(await s.block(isSummary));
    const made = [];
    for (let i = 0; i < 3; i++) made.push(await h.control('notifications', { userId: 1, title: `اعلان ${i}` }));
    const after = [];
    for (let i = 1; i <= 3; i++) after.push(summaryOf(await s.block(isSummary, i)));
    let prev = before.latestUnreadAt;
    for (const [i, sum] of after.entries()) {
      assert.match(sum.latestUnreadAt, ISO);
      assert.ok(sum.latestUnreadAt > prev, `${sum.latestUnreadAt} > ${prev}`);
      assert.equal(sum.latestUnreadAt, made[i].createdAt);
      assert.equal(sum.unreadNotifications, before.unreadNotifications + i + 1);
      prev = sum.latestUnreadAt;
    }
    // Another user's notification sends this stream nothing.
    await h.control('notifications', { userId: 2, title: 'x' });
    await h.control('summary', { lanNetwork: false });
    const flags = summaryOf(await s.block(isSummary, 4));
    assert.equal(flags.lanNetwork, false);
    assert.equal(flags.unreadNotifications, after[2].unreadNotifications);
  });

  test('marking everything read empties latestUnreadAt', async () => {
    const token = await h.tokenFor(1);
    const s = await open(token);
    await s.block(isSummary);
    await h.call('/api/dashboard/notifications', { method: 'PATCH', token });
    const sum = summaryOf(await s.block(isSummary, 1));
    assert.equal(sum.latestUnreadAt, null);
    assert.equal(sum.unreadNotifications, 0);
  });

  test('no valid token: 401 with the envelope', async () => {
    const r = await fetch(`${h.origin}/api/app/events`, { headers: { Accept: 'text/event-stream' } });
    assert.equal(r.status, 401);
    assert.equal((await r.json()).status, 'error');
  });
});
