import { test, describe, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { startForTest } from './helpers.js';

describe('notifications', () => {
  let h;
  before(async () => {
    h = await startForTest();
  });
  after(() => h.close());
  beforeEach(() => h.control('reset'));

  test('the list is newest first with every field the readers require; mark one and mark all', async () => {
    const token = await h.tokenFor(1);
    await h.control('notifications', { userId: 1, type: 'FRIEND_REQUEST', title: 'درخواست دوستی', link: '/dashboard/friends?user=3', friendRequest: { id: 7, status: 'PENDING' } });
    const list = (await h.call('/api/dashboard/notifications', { token })).json.data;
    assert.ok(Array.isArray(list) && list.length === 3);
    for (const n of list) {
      assert.equal(typeof n.title, 'string');
      assert.equal(typeof n.read, 'boolean');
      assert.equal(typeof n.createdAt, 'string');
      assert.ok(n.body === null || typeof n.body === 'string');
      assert.ok(n.link === null || n.link.startsWith('/'));
      assert.equal(n.userId, undefined);
    }
    assert.deepEqual(list.map((n) => n.createdAt), list.map((n) => n.createdAt).sort().reverse());
    assert.deepEqual(list[0].friendRequest, { id: 7, status: 'PENDING' });

    const first = list.find((n) => !n.read);
    const mark = await h.call(`/api/notifications/${first.id}`, { method: 'PATCH', token });
    assert.equal(mark.json.status, 'success');
    const after1 = (await h.call('/api/dashboard/notifications', { token })).json.data;
    assert.equal(after1.find((n) => n.id === first.id).read, true);
    assert.ok(after1.some((n) => !n.read));

    assert.equal((await h.call('/api/dashboard/notifications', { method: 'PATCH', token })).json.status, 'success');
    assert.ok((await h.call('/api/dashboard/notifications', { token })).json.data.every((n) => n.read));
  });

  test('one user cannot mark another user\'s notification; unknown ids are 404', async () => {
    const other = await h.control('notifications', { userId: 2, title: 'مال نیلوفر' });
    const token = await h.tokenFor(1);
    for (const path of [`/api/notifications/${other.id}`, '/api/notifications/999999', '/api/notifications/abc']) {
      const r = await h.call(path, { method: 'PATCH', token });
      assert.equal(r.status, 404, path);
      assert.equal(r.json.status, 'error');
    }
    const list = (await h.call('/api/dashboard/notifications', { token: await h.tokenFor(2) })).json.data;
    assert.equal(list.find((n) => n.id === other.id).read, false);
  });
});

describe('lobby ticket', () => {
  let h;
  before(async () => {
    h = await startForTest();
  });
  after(() => h.close());
  beforeEach(() => h.control('reset'));

  const ticket = async (userId, lobbyId = 101) =>
    h.call(`/api/posts/${lobbyId}/lan/ticket`, { method: 'POST', token: await h.tokenFor(userId) });

  test('host and member get their addresses, one lobby key, a well-formed ticket and the stand-in\'s own relay', async () => {
    const host = await ticket(1);
    assert.equal(host.status, 200);
    const d = host.json.data;
    assert.deepEqual(Object.keys(d), ['address', 'hostAddress', 'ticket', 'lobbyKey', 'relay', 'refreshIn']);
    assert.equal(d.address, '10.77.0.1');
    assert.equal(d.hostAddress, '10.77.0.1');
    assert.match(d.ticket, /^v1\.[\x21-\x7e]+$/);
    assert.ok(d.ticket.length <= 1024);
    assert.match(d.lobbyKey, /^[A-Za-z0-9+/]+={0,2}$/);
    assert.equal(Buffer.from(d.lobbyKey, 'base64').length, 32);
    assert.deepEqual(d.relay, { udp: { host: '127.0.0.1', port: h.standin.udpPort() }, ws: `wss://localhost:${h.standin.httpsPort()}/relay` });
    assert.equal(d.refreshIn, 600);

    const m1 = (await ticket(2)).json.data;
    const m2 = (await ticket(2)).json.data;
    assert.equal(m1.address, '10.77.0.2');
    assert.equal(m2.address, '10.77.0.2', 'stable per member');
    assert.equal(m1.lobbyKey, d.lobbyKey);
    assert.equal(m1.hostAddress, '10.77.0.1');
  });

  test('refreshIn follows the test setting', async () => {
    await h.control('config', { refreshIn: 5 });
    assert.equal((await ticket(1)).json.data.refreshIn, 5);
  });

  test('refusals carry a status and a message', async () => {
    const cases = [
      { userId: 3, lobbyId: 101, status: 403 }, // not on the lobby's network
      { userId: 3, lobbyId: 102, status: 409 }, // not a LAN lobby
      { userId: 1, lobbyId: 999, status: 404 },
    ];
    for (const c of cases) {
      const r = await ticket(c.userId, c.lobbyId);
      assert.equal(r.status, c.status, JSON.stringify(c));
      assert.equal(r.json.status, 'error');
      assert.ok(r.json.message.length > 0);
    }
    assert.equal((await h.call('/api/posts/101/lan/ticket', { method: 'POST' })).status, 401);
    await h.control('summary', { lanNetwork: false });
    assert.equal((await ticket(1)).status, 409, 'no tickets while the network is off');
  });
});

describe('signed-in layout replies', () => {
  let h;
  before(async () => {
    h = await startForTest();
  });
  after(() => h.close());

  test('the start-up loads answer valid, empty-or-demo data in the envelope', async () => {
    const token = await h.tokenFor(1);
    const get = async (p) => {
      const r = await h.call(p, { token });
      assert.equal(r.status, 200, p);
      assert.equal(r.json.status, 'success', p);
      assert.equal(r.headers.get('cache-control'), 'no-store');
      return r.json.data;
    };
    const feed = await get('/api/app/lobbies');
    assert.deepEqual(Object.keys(feed), ['lobbies', 'nationalInternet', 'lanNetwork', 'lanRelay', 'teamspeak']);
    const lan = feed.lobbies.find((l) => l.id === 101);
    assert.equal(lan.kind, 'LAN');
    assert.equal(lan.myStatus, 'HOST');
    assert.equal(lan.memberCount, 2);
    assert.deepEqual(lan.lanSeats[0], { team: 'RADIANT', position: 'POS2' });
    assert.equal(feed.lobbies.find((l) => l.id === 102).myStatus, 'PENDING');
    assert.deepEqual((await get('/api/app/lobbies/101')).id, 101);
    const room = await get('/api/posts/101/detail');
    assert.equal(room.accepted[0].userId, 2);
    assert.equal(room.lan.hostAddress, '10.77.0.1');
    assert.deepEqual(Object.keys(await get('/api/friends')), ['friends', 'incoming', 'outgoing']);
    assert.ok(Array.isArray(await get('/api/dashboard/messages')));
    assert.deepEqual(await get('/api/settings/shop'), { enabled: true });
    assert.deepEqual(await get('/api/dashboard/my-posts?tab=expired'), { posts: [] });
    assert.equal((await h.call('/api/app/lobbies/999', { token })).status, 404);
    assert.equal((await h.call('/api/posts/102/detail', { token })).status, 403);
  });

  test('an unfinished sign-up may read who it is and nothing else', async () => {
    await h.control('user', { userId: 2, onboardingStep: 'steam' });
    try {
      const token = await h.tokenFor(2);
      const me = await h.call('/api/auth/me', { token });
      assert.equal(me.json.data.onboardingStep, 'steam');
      const other = await h.call('/api/app/lobbies', { token });
      assert.equal(other.status, 403);
      assert.deepEqual(other.json.data, { reason: 'unverified', next: '/signup/steam' });
      assert.ok(other.json.message.length > 0);
    } finally {
      await h.control('user', { userId: 2, onboardingStep: null });
    }
  });

  test('unknown paths and methods get the error envelope; site pages are plain pages', async () => {
    const token = await h.tokenFor(1);
    const missing = await h.call('/api/nothing-here', { token });
    assert.equal(missing.status, 404);
    assert.equal(missing.json.status, 'error');
    const method = await h.call('/api/auth/me', { method: 'DELETE', token });
    assert.equal(method.status, 405);
    for (const p of ['/signup', '/dashboard', '/lan-guide', '/contact']) {
      const r = await h.call(p);
      assert.equal(r.status, 200, p);
      assert.match(r.headers.get('content-type'), /^text\/html/);
    }
  });
});
