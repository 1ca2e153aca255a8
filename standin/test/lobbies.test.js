import { test, describe, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { startForTest } from './helpers.js';

const HOUR = 3600 * 1000;

describe('lobby world', () => {
  let h;
  const tokens = {};
  before(async () => {
    h = await startForTest();
  });
  after(() => h.close());
  beforeEach(() => h.control('reset'));

  /** Calls as a user; gives {status, data, message}. */
  async function as(userId, path, { method = 'GET', body } = {}) {
    tokens[userId] ??= await h.tokenFor(userId);
    const r = await h.call(path, { method, body, token: tokens[userId] });
    return { status: r.status, data: r.json?.data, message: r.json?.message };
  }
  const feed = async (userId) => (await as(userId, '/api/app/lobbies')).data;
  const lobby = async (userId, id) => (await feed(userId)).lobbies.find((l) => l.id === id);
  const ok = async (userId, path, options) => {
    const r = await as(userId, path, options);
    assert.equal(r.status, 200, `${path}: ${r.message}`);
    return r.data;
  };

  test('the demo world shows every membership state, full lobbies and live times', async () => {
    const f = await feed(1);
    assert.deepEqual(f.lanRelay, { udp: { host: '127.0.0.1', port: h.standin.udpPort() }, ws: `wss://localhost:${h.standin.httpsPort()}/relay` });
    assert.equal(f.teamspeak, true);
    const states = Object.fromEntries(f.lobbies.map((l) => [l.id, l.myStatus]));
    assert.deepEqual(states, { 101: 'HOST', 102: 'PENDING', 103: null, 104: 'INVITED', 105: 'DECLINED', 106: 'REMOVED', 107: null, 108: null });
    assert.equal((await lobby(2, 101)).myStatus, 'ACCEPTED');
    assert.deepEqual(f.lobbies.filter((l) => l.status === 'FULL').map((l) => l.id).sort(), [106, 107]);
    const now = Date.now();
    for (const l of f.lobbies) {
      assert.ok(Date.parse(l.expiresAt) > now && Date.parse(l.createdAt) < now, `lobby ${l.id} times`);
      assert.equal(l.memberCount <= l.partySize, true);
    }
    assert.equal((await lobby(1, 101)).canExtend, true, 'the host of a lobby that ends within the hour');
    assert.equal((await lobby(2, 101)).canExtend, false);
    assert.equal((await lobby(1, 104)).hostPing, 38, 'the stand-in hosts 104');
    const expired = await ok(51, '/api/dashboard/my-posts?tab=expired');
    assert.deepEqual(expired.posts.map((p) => [p.id, p.kind]), [[110, 'LAN'], [111, 'STANDARD']]);
    assert.deepEqual(Object.keys(expired.posts[0]), ['id', 'kind', 'gameMode', 'partySize', 'regions', 'description']);
  });

  test('join: accepted in an open LAN lobby, pending elsewhere, and the refusals', async () => {
    const cases = [
      { user: 51, id: 104, body: {}, status: 200, result: 'ACCEPTED' },
      { user: 56, id: 103, body: {}, status: 200, result: 'PENDING' },
      { user: 56, id: 102, body: { position: 'POS1' }, status: 200, result: 'PENDING' },
      { user: 51, id: 102, body: { position: 'POS5' }, status: 409, message: 'درخواستت قبلا رفته؛ منتظر جواب میزبان باش.' },
      { user: 2, id: 103, body: {}, status: 409, message: 'همزمان فقط توی یه لابی میتونی باشی.' },
      { user: 1, id: 105, body: { position: 'POS5' }, status: 403, message: 'این بار نمیتونی وارد این لابی بشی.' },
      { user: 64, id: 106, body: {}, status: 409, message: 'این لابی پره.' },
      { user: 61, id: 102, body: { position: 'POS4' }, status: 409, message: 'همزمان فقط توی یه لابی میتونی باشی.' },
      { user: 56, id: 105, body: { position: 'POS9' }, status: 400 },
      { user: 3, id: 103, body: {}, status: 409, message: 'این لابی خودته.' },
      { user: 1, id: 999, body: {}, status: 404, message: 'این لابی دیگه وجود نداره.' },
    ];
    for (const c of cases) {
      const r = await as(c.user, `/api/posts/${c.id}/join`, { method: 'POST', body: c.body });
      const label = JSON.stringify(c);
      assert.equal(r.status, c.status, `${label}: ${r.message}`);
      if (c.result) assert.deepEqual(r.data, { status: c.result }, label);
      if (c.status !== 200) assert.ok(r.message, label);
      if (c.message) assert.equal(r.message, c.message, label);
    }
    const l104 = await lobby(51, 104);
    assert.equal(l104.myStatus, 'ACCEPTED');
    assert.equal(l104.memberCount, 4);
    assert.deepEqual(l104.lanSeats.at(-1), { team: 'RADIANT', position: 'POS1' }, 'the side with fewer players first');
    const busy = await as(56, '/api/posts/104/join', { method: 'POST', body: {} });
    assert.equal(busy.status, 200, 'a pending request elsewhere does not count as being in a lobby');
  });

  test('the host answers requests: a seat fills, the lobby turns FULL and back, a kicked player cannot return', async () => {
    const members = async () => (await ok(52, '/api/posts/102/detail')).pending;
    const sara = (await members()).find((m) => m.userId === 51);
    const arash = (await members()).find((m) => m.userId === 1);
    await ok(56, '/api/posts/102/join', { method: 'POST', body: { position: 'POS1' } });
    const elnaz = (await members()).find((m) => m.userId === 56);
    const answer = (m, action) => as(52, `/api/posts/102/members/${m.memberId}`, { method: 'PATCH', body: { action } });

    assert.equal((await answer(arash, 'accept')).status, 409, 'آرش hosts his own lobby');
    assert.equal((await answer(sara, 'accept')).status, 200);
    assert.equal((await answer(elnaz, 'accept')).status, 200);
    let l = await lobby(52, 102);
    assert.equal(l.status, 'FULL');
    assert.deepEqual(l.openPositions, []);
    assert.deepEqual((await lobby(51, 102)).myPosition, 'POS5');
    assert.equal((await answer(arash, 'reject')).status, 200);
    assert.equal((await lobby(1, 102)).myStatus, 'DECLINED');
    assert.equal((await as(1, '/api/dashboard/notifications')).data[0].type, 'REQUEST_DECLINED');

    await ok(56, '/api/posts/102/leave', { method: 'DELETE' });
    l = await lobby(52, 102);
    assert.equal(l.status, 'ACTIVE');
    assert.deepEqual(l.openPositions, ['POS1']);
    assert.equal((await lobby(56, 102)).myStatus, null);

    assert.equal((await answer(sara, 'kick')).status, 200);
    assert.equal((await lobby(51, 102)).myStatus, 'REMOVED');
    assert.equal((await as(51, '/api/posts/102/join', { method: 'POST', body: {} })).status, 403);
    for (const [who, action, status] of [[sara, 'kick', 409], [sara, 'dance', 400], [{ memberId: 9999 }, 'accept', 404]]) {
      assert.equal((await answer(who, action)).status, status, action);
    }
    assert.equal((await as(58, `/api/posts/102/members/${sara.memberId}`, { method: 'PATCH', body: { action: 'accept' } })).status, 403, 'not the host');
  });

  test('invitations: the invited see no details, accept takes a seat, decline and cancel forget the invitation', async () => {
    assert.equal((await as(1, '/api/posts/101/invite', { method: 'POST', body: { userId: 51 } })).status, 200);
    assert.equal((await as(1, '/api/posts/101/invite', { method: 'POST', body: { userId: 51 } })).status, 409);
    assert.equal((await as(1, '/api/posts/101/invite', { method: 'POST', body: { userId: 2 } })).status, 409);
    assert.equal((await as(1, '/api/posts/101/invite', { method: 'POST', body: { userId: 4242 } })).status, 404);
    assert.equal((await as(2, '/api/posts/101/invite', { method: 'POST', body: { userId: 51 } })).status, 403);
    const room = await ok(51, '/api/posts/101/detail');
    assert.equal(room.isInvited, true);
    assert.deepEqual([room.accepted, room.pending, room.invited, room.lan], [[], [], [], null]);
    assert.equal((await as(51, '/api/dashboard/notifications')).data[0].link, '/dashboard/post/101');

    await ok(51, '/api/posts/101/respond', { method: 'PATCH', body: { action: 'accept' } });
    const seated = await ok(1, '/api/posts/101/detail');
    assert.ok(seated.accepted.some((m) => m.userId === 51 && m.team && m.position));
    assert.ok(seated.invited.every((m) => m.displayName !== 'سارا'));

    assert.equal((await as(57, '/api/posts/101/respond', { method: 'PATCH', body: { action: 'accept' } })).status, 409, 'بهراد hosts 107');
    await ok(57, '/api/posts/101/respond', { method: 'PATCH', body: { action: 'decline' } });
    assert.equal((await lobby(57, 101)).myStatus, null);
    assert.equal((await as(57, '/api/posts/101/respond', { method: 'PATCH', body: { action: 'accept' } })).status, 409);

    await ok(1, '/api/posts/101/invite', { method: 'POST', body: { userId: 66 } });
    const invite = (await ok(1, '/api/posts/101/detail')).invited.find((m) => m.displayName === 'ترانه');
    await ok(1, `/api/posts/101/members/${invite.memberId}`, { method: 'PATCH', body: { action: 'reject' } });
    assert.equal((await lobby(66, 101)).myStatus, null);
  });

  test('close, extend, expiry and republish', async () => {
    const before = await lobby(1, 101);
    await ok(1, '/api/posts/101/extend', { method: 'POST' });
    const extended = await lobby(1, 101);
    assert.equal(Date.parse(extended.expiresAt) - Date.parse(before.expiresAt), 24 * HOUR);
    assert.equal(extended.canExtend, false);
    assert.equal((await as(2, '/api/posts/101/extend', { method: 'POST' })).status, 403);
    assert.equal((await as(2, '/api/posts/101', { method: 'DELETE' })).status, 403);

    await ok(1, '/api/posts/101', { method: 'DELETE' });
    assert.equal((await as(1, '/api/app/lobbies/101')).status, 404);
    assert.equal((await lobby(1, 101)), undefined);
    assert.equal((await as(2, '/api/posts/101/lan/ticket', { method: 'POST' })).status, 409);
    assert.equal((await as(1, '/api/posts/101', { method: 'DELETE' })).status, 409);

    await h.control('lobbies', { id: 300, kind: 'LAN', hostId: 1, expiresInMinutes: -1 });
    assert.equal(await lobby(1, 300), undefined, 'a lobby past its time leaves the list');
    assert.deepEqual((await ok(1, '/api/dashboard/my-posts?tab=expired')).posts.map((p) => p.id), [300]);

    assert.equal((await as(51, '/api/posts/101/republish', { method: 'POST' })).status, 403);
    const { id } = await ok(51, '/api/posts/110/republish', { method: 'POST' });
    const fresh = await lobby(51, id);
    assert.equal(fresh.myStatus, 'HOST');
    assert.equal(fresh.status, 'ACTIVE');
    assert.deepEqual([fresh.kind, fresh.gameMode, fresh.partySize, fresh.isp], ['LAN', 'TURBO', 8, 'IRANCELL']);
    assert.ok(Date.parse(fresh.expiresAt) > Date.now() + 23 * HOUR);
    assert.equal((await as(51, '/api/posts/111/republish', { method: 'POST' })).status, 409, 'one lobby at a time');
    assert.equal((await as(51, `/api/posts/${id}/republish`, { method: 'POST' })).status, 409, 'not expired');
  });

  const standard = () => ({
    kind: 'STANDARD', position: 'POS2', rank: 'CRUSADER', gameMode: 'TURBO', regions: ['DUBAI', 'EU_WEST'],
    neededPositions: ['POS1', 'POS5'], hasVoice: true, teamspeak: false, voiceLink: '', description: 'دنبال کری و ساپورت با ویس',
    sessionType: 'NOW', startAt: null,
  });
  const lan = () => ({
    kind: 'LAN', hostTeam: 'DIRE', position: 'POS4', rank: 'CRUSADER', gameMode: 'ALL_PICK', isp: 'MCI', autoAccept: true,
    partySize: 6, hasVoice: true, teamspeak: true, voiceLink: '', description: 'لابی LAN؛ هر رنکی بیاد، با شبکهٔ مجازی بازی میکنیم.',
    lanTool: 'SoftEther', lanNetwork: 'vk-net', lanPassword: 'pw-123', lanHostAddress: '10.0.0.5', sessionType: 'SCHEDULED',
    startAt: new Date(Date.now() + 30 * 60 * 1000).toISOString(),
  });

  test('create a standard and a LAN lobby; the request log keeps the body text as sent', async () => {
    await h.call('/__test/requests', { method: 'DELETE' });
    const std = await ok(51, '/api/posts', { method: 'POST', body: standard() });
    const log = await h.control('requests', undefined, 'GET');
    assert.equal(log.at(-1).body, JSON.stringify(standard()));
    const l = await lobby(51, std.id);
    assert.deepEqual([l.myStatus, l.hostPosition, l.partySize, l.regions], ['HOST', 'POS2', 3, ['EU_WEST', 'DUBAI']]);
    const chat = await ok(51, `/api/posts/${std.id}/messages?viewing=1`);
    assert.ok(chat[0].system && chat[0].body.includes((await ok(51, `/api/posts/${std.id}/detail`)).voiceLink), 'the service\'s own voice group');

    await ok(51, `/api/posts/${std.id}`, { method: 'DELETE' });
    const { id } = await ok(51, '/api/posts', { method: 'POST', body: lan() });
    const l2 = await lobby(51, id);
    assert.deepEqual([l2.kind, l2.partySize, l2.autoAccept, l2.lanSeats], ['LAN', 6, true, [{ team: 'DIRE', position: 'POS4' }]]);
    assert.ok(l2.startAt);
    const room = await ok(51, `/api/posts/${id}/detail`);
    assert.deepEqual(room.lan, { tool: 'SoftEther', network: 'vk-net', password: 'pw-123', hostAddress: '10.0.0.5' });
    assert.equal(room.teamspeak, true);
    assert.equal((await as(51, '/api/posts', { method: 'POST', body: lan() })).status, 409, 'one lobby at a time');
  });

  test('create and edit refuse bad bodies with the dialogs\' texts and the field', async () => {
    const cases = [
      [standard, { regions: [] }, 'regions', 'حداقل یه سرور انتخاب کن.'],
      [standard, { neededPositions: [] }, 'neededPositions', 'بگو دنبال چه پوزیشنهایی هستی.'],
      [standard, { neededPositions: ['POS2', 'POS1'] }, 'neededPositions', 'بگو دنبال چه پوزیشنهایی هستی.'],
      [standard, { description: '  کوتاه    ' }, 'description', 'یه توضیح کوتاه بنویس (حداقل ۱۰ حرف).'],
      [standard, { gameMode: 'DEATHMATCH' }, 'gameMode'],
      [standard, { sessionType: 'SCHEDULED', startAt: '2001-01-01T00:00:00.000Z' }, 'startAt', 'زمان شروع درست نیست.'],
      [lan, { isp: null }, 'isp', 'اپراتور اینترنتت رو انتخاب کن؛ هماپراتوریها پینگ بهتری با هم دارن.'],
      [lan, { partySize: 11 }, 'partySize'],
      [lan, { gameMode: 'RANKED_ALL_PICK' }, 'gameMode'],
      [lan, { lanTool: 'x'.repeat(61) }, 'lanTool'],
    ];
    for (const [make, change, field, message] of cases) {
      const r = await as(51, '/api/posts', { method: 'POST', body: { ...make(), ...change } });
      assert.equal(r.status, 400, JSON.stringify(change));
      assert.deepEqual(r.data, { field }, JSON.stringify(change));
      if (message) assert.equal(r.message, message);
    }

    const edit = { description: 'توضیح تازهٔ لابی LAN', gameMode: 'TURBO', isp: 'SHATEL', autoAccept: true, partySize: 2, hasVoice: false,
      teamspeak: false, voiceLink: '', lanTool: '', lanNetwork: 'n', lanPassword: '', lanHostAddress: '' };
    await h.control('lobbies/101/members', { userId: 51 });
    const small = await as(1, '/api/posts/101', { method: 'PATCH', body: edit });
    assert.equal(small.status, 400);
    assert.equal(small.message, 'الان ۳ نفر توی پارتی هستن؛ ظرفیت کمتر نمیشه.');
    assert.equal((await as(2, '/api/posts/101', { method: 'PATCH', body: { ...edit, partySize: 3 } })).status, 403);
    await ok(1, '/api/posts/101', { method: 'PATCH', body: { ...edit, partySize: 3 } });
    const l = await lobby(1, 101);
    assert.deepEqual([l.gameMode, l.isp, l.autoAccept, l.status], ['TURBO', 'SHATEL', true, 'FULL']);
    assert.equal(l.startAt, null, 'no start keys: the start stays');
  });

  test('lobby chat: members read and write, others cannot, and a demo player answers', async () => {
    const seeded = await ok(2, '/api/posts/101/messages?viewing=1');
    assert.ok(seeded.length >= 3);
    assert.deepEqual(Object.keys(seeded[0]), ['id', 'senderId', 'senderName', 'body', 'createdAt', 'system']);
    assert.deepEqual(seeded.map((m) => m.createdAt), seeded.map((m) => m.createdAt).sort());
    for (const [user, path, status] of [[51, '/api/posts/101/messages', 403], [56, '/api/posts/101/messages?viewing=0', 403]]) {
      assert.equal((await as(user, path)).status, status);
    }
    for (const [body, status] of [[{ body: '  ' }, 400], [{ body: 'x'.repeat(1001) }, 400], [{}, 400], [{ body: ' سلام ' }, 200]]) {
      assert.equal((await as(2, '/api/posts/101/messages', { method: 'POST', body })).status, status, JSON.stringify(body).slice(0, 40));
    }
    assert.equal((await as(56, '/api/posts/101/messages', { method: 'POST', body: { body: 'سلام' } })).status, 403);
    const answer = await h.control('lobbies/104/answer', {});
    assert.ok([53, 59, 55].includes(answer.senderId));
    const list = await ok(53, '/api/posts/104/messages?viewing=1');
    assert.equal(list.at(-1).id, answer.id);
    assert.equal(list.at(-1).senderName, { 53: 'پریا', 59: 'کیان', 55: 'امید' }[answer.senderId]);
    const mine = (await ok(2, '/api/posts/101/messages')).at(-1);
    assert.deepEqual([mine.senderId, mine.body, mine.system], [2, 'سلام', false]);
  });

  test('the LAN room: moves swap taken seats, balance splits by rank, ready marks and all-ready', async () => {
    for (const userId of [51, 66]) await h.control('lobbies/101/members', { userId });
    const seats = async () => {
      const room = await ok(1, '/api/posts/101/detail');
      return { room, host: [room.hostTeam, room.position], by: Object.fromEntries(room.accepted.map((m) => [m.userId, [m.team, m.position]])) };
    };
    const act = (userId, body) => as(userId, '/api/posts/101/lan', { method: 'POST', body });
    let s = await seats();
    const nilufar = s.room.accepted.find((m) => m.userId === 2).memberId;

    assert.equal((await act(1, { action: 'move', who: String(nilufar), team: 'DIRE', position: 'POS3' })).status, 200);
    assert.deepEqual((await seats()).by[2], ['DIRE', 'POS3']);
    await act(1, { action: 'move', who: 'host', team: 'DIRE', position: 'POS3' });
    s = await seats();
    assert.deepEqual(s.host, ['DIRE', 'POS3']);
    assert.deepEqual(s.by[2], ['RADIANT', 'POS2'], 'swapped into the host\'s old seat');

    await act(1, { action: 'balance' });
    s = await seats();
    const all = [s.host, ...Object.values(s.by)];
    assert.equal(new Set(all.map((x) => x.join())).size, all.length, 'no two players on one seat');
    const sides = ['RADIANT', 'DIRE'].map((t) => all.filter(([team]) => team === t).length);
    assert.ok(Math.abs(sides[0] - sides[1]) <= 1, `sides ${sides}`);
    // Weights 26 (نیلوفر), 23 (آرش), 19 (ترانه), 14 (سارا): 40 against 42 is the closest split.
    assert.equal(s.by[2][0], s.by[51][0]);
    assert.equal(s.host[0], s.by[66][0]);
    assert.notEqual(s.host[0], s.by[2][0]);

    const refusals = [
      [2, { action: 'balance' }, 403],
      [2, { action: 'move', who: 'host', team: 'DIRE', position: 'POS1' }, 403],
      [1, { action: 'move', who: '9999', team: 'DIRE', position: 'POS1' }, 404],
      [1, { action: 'move', who: 'host', team: 'GREEN', position: 'POS1' }, 400],
      [1, { action: 'ready' }, 400],
      [56, { action: 'ready', ready: true }, 403],
      [1, { action: 'jump' }, 400],
    ];
    for (const [userId, body, status] of refusals) assert.equal((await act(userId, body)).status, status, JSON.stringify(body));
    assert.equal((await as(52, '/api/posts/102/lan', { method: 'POST', body: { action: 'balance' } })).status, 409);

    for (const userId of [1, 2, 51]) await act(userId, { action: 'ready', ready: true });
    assert.equal((await seats()).room.allReadyAt, null, 'one player is not ready yet');
    await act(66, { action: 'ready', ready: true });
    assert.ok((await seats()).room.allReadyAt);
    await act(2, { action: 'ready', ready: false });
    assert.equal((await seats()).room.allReadyAt, null);
  });

  test('quick play and TeamSpeak voice', async () => {
    const cases = [
      [51, '', { lobbyId: 104, alreadyInParty: false }], // the fullest open LAN lobby
      [51, '?isp=MCI', { lobbyId: 108, alreadyInParty: false }],
      [51, '?isp=MCI&ping=20', { lobbyId: 104, alreadyInParty: false }], // the nearest host wins over the provider
      [1, '?isp=TCI', { lobbyId: 101, alreadyInParty: true }],
      [2, '', { lobbyId: 101, alreadyInParty: true }],
    ];
    for (const [user, query, expected] of cases) assert.deepEqual(await ok(user, `/api/app/quick-match${query}`), expected, `${user} ${query}`);
    for (const query of ['?ping=abc', '?isp=NOPE']) assert.equal((await as(51, `/api/app/quick-match${query}`)).status, 400);

    const voice = await ok(2, '/api/posts/101/voice', { method: 'POST' });
    assert.match(voice.link, /^ts3server:\/\//);
    assert.equal(new URL(voice.link).searchParams.get('channelpassword'), voice.password);
    assert.deepEqual(Object.keys(voice), ['link', 'address', 'channel', 'password']);
    assert.equal((await as(52, '/api/posts/102/voice', { method: 'POST' })).status, 409, 'no TeamSpeak in 102');
    assert.equal((await as(51, '/api/posts/101/voice', { method: 'POST' })).status, 403);
  });

  test('the control API adds lobbies and members, and switches the feed flags', async () => {
    const made = await h.control('lobbies', { kind: 'STANDARD', hostId: 66, neededPositions: ['POS1'], hostPosition: 'POS3' });
    assert.deepEqual([made.myStatus, made.partySize, made.status], ['HOST', 2, 'ACTIVE']);
    await h.control(`lobbies/${made.id}/members`, { userId: 51 });
    assert.equal((await lobby(51, made.id)).status, 'FULL');
    const full = await h.call(`/__test/lobbies/${made.id}/members`, { method: 'POST', body: { userId: 56 } });
    assert.equal(full.status, 409);
    await h.control('summary', { nationalInternet: false, lanNetwork: false, teamspeak: false });
    const f = await feed(1);
    assert.deepEqual([f.nationalInternet, f.lanNetwork, f.lanRelay, f.teamspeak], [false, false, null, false]);
    assert.equal((await lobby(1, 104)).hostPing, null, 'no host on a network that is off');
  });
});

describe('lobby chat answers by themselves', () => {
  let h;
  before(async () => {
    h = await startForTest({ lobbyAnswerMs: 30 });
  });
  after(() => h.close());

  test('a message in a lobby brings one answer from another player shortly after', async () => {
    const token = await h.tokenFor(59);
    await h.call('/api/posts/104/messages', { method: 'POST', token, body: { body: 'کی هست؟' } });
    await h.call('/api/posts/104/messages', { method: 'POST', token, body: { body: 'سلام؟' } });
    await new Promise((r) => setTimeout(r, 200));
    const list = (await h.call('/api/posts/104/messages', { token })).json.data;
    const after = list.slice(list.findIndex((m) => m.body === 'سلام؟') + 1);
    assert.equal(after.length, 1, 'one answer follows');
    assert.notEqual(after[0].senderId, 59);
  });
});
