import { test, describe, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import https from 'node:https';
import { fakeFile, startForTest } from './helpers.js';

const MiB = 1024 * 1024;

describe('player search and profiles', () => {
  let h;
  let t1;
  before(async () => {
    h = await startForTest();
    t1 = await h.tokenFor(1);
  });
  after(() => h.close());

  const search = async (q) => h.call(`/api/players?${q}`, { token: t1 });

  test('filters, paging and totals', async () => {
    const all = (await search('page=1')).json.data;
    assert.ok(all.total >= 30);
    assert.equal(all.pageCount, Math.ceil(all.total / 12));
    assert.equal(all.players.length, 12);
    const self = all.players.find((p) => p.id === 1);
    assert.equal(self?.isSelf, true);
    assert.equal('friend' in self, false, 'no friendship with oneself');
    assert.deepEqual(all.players.find((p) => p.id === 2).friend, { state: 'FRIENDS', requestId: null });

    const seen = new Set();
    for (let page = 1; page <= all.pageCount; page++) for (const p of (await search(`page=${page}`)).json.data.players) seen.add(p.id);
    assert.equal(seen.size, all.total, 'pages neither repeat nor skip');
    assert.equal((await search(`page=${all.pageCount + 1}`)).json.data.players.length, 0);

    const cases = [
      ['page=1&rank=DIVINE', (p) => p.rank === 'DIVINE'],
      ['page=1&position=POS5', (p) => p.mainPosition === 'POS5'],
      ['page=1&online=1', (p) => p.online],
      ['page=1&query=night', (p) => p.displayName === 'NightStalker'],
      ['page=1&query=%D8%B3%D8%A7', (p) => p.displayName.includes('سا')],
      ['page=1&rank=LEGEND&position=POS2&online=0', (p) => p.rank === 'LEGEND' && p.mainPosition === 'POS2'],
    ];
    for (const [q, keep] of cases) {
      const d = (await search(q)).json.data;
      assert.ok(d.total > 0, q);
      assert.ok(d.players.every(keep), q);
      assert.ok(d.total < all.total, q);
    }
    for (const q of ['page=0', 'page=x', 'page=1&rank=MYTHIC', 'page=1&position=POS6', `page=1&query=${'a'.repeat(101)}`]) {
      assert.equal((await search(q)).status, 400, q);
    }
  });

  test('a profile carries its statistics; steam links are given as they are, good or not', async () => {
    const p = (await h.call('/api/users/4', { token: t1 })).json.data;
    assert.deepEqual(Object.keys(p), ['id', 'displayName', 'avatarUrl', 'rank', 'rankVerification', 'mainPosition', 'isSelf', 'online', 'bio', 'friend', 'blockedByMe', 'syncable', 'steamProfileUrl', 'dotaStats', 'stats', 'commends', 'behaviorScore', 'communicationScore']);
    assert.match(p.steamProfileUrl, /^https:\/\/steamcommunity\.com\/profiles\/\d{17}$/);
    const s = p.dotaStats;
    assert.equal(s.winRate, Math.round((s.wins / (s.wins + s.losses)) * 100));
    assert.equal(s.matches.length, 20);
    assert.equal(s.heroesPlayed.reduce((n, x) => n + x.games, 0), 20);
    assert.ok(s.heroesPlayed.every((x, i, a) => i === 0 || a[i - 1].games >= x.games), 'main hero first');
    assert.match(s.heroesPlayed[0].heroCrop, /^\/media\/heroes\/.+\.svg$/);

    const byKind = [
      [7, { syncable: false, steamProfileUrl: null, dotaStats: null }], // not linked
      [10, { syncable: true, dotaStats: null }], // linked, never fetched
      [16, { steamProfileUrl: 'http:' }], // not the secure scheme
      [20, { steamProfileUrl: 'https://steamcommunity.com.example.net/' }], // another host
    ];
    for (const [id, want] of byKind) {
      const d = (await h.call(`/api/users/${id}`, { token: t1 })).json.data;
      for (const [k, v] of Object.entries(want)) {
        if (typeof v === 'string') assert.ok(d[k].startsWith(v), `${id} ${k}`);
        else assert.deepEqual(d[k], v, `${id} ${k}`);
      }
    }
    assert.equal((await h.call('/api/users/999', { token: t1 })).status, 404);
  });

  test('sync refreshes stale statistics and refuses an unlinked player', async () => {
    const before1 = (await h.call('/api/users/5', { token: t1 })).json.data.dotaStats;
    assert.equal(before1.stale, true);
    const synced = await h.call('/api/users/5/sync', { method: 'POST', token: t1, body: { auto: true } });
    assert.equal(synced.json.data.dotaStats.stale, false);
    assert.ok(synced.json.data.dotaStats.matches[0].startAt > before1.matches[0].startAt);
    assert.equal((await h.call('/api/users/5', { token: t1 })).json.data.dotaStats.stale, false);
    const again = (await h.call('/api/users/5/sync', { method: 'POST', token: t1 })).json.data.dotaStats;
    assert.notEqual(again.matches[0].matchId, synced.json.data.dotaStats.matches[0].matchId, 'a new match arrived');
    assert.equal(again.matches[1].matchId, synced.json.data.dotaStats.matches[0].matchId);
    assert.equal((await h.call('/api/users/7/sync', { method: 'POST', token: t1 })).status, 409);
  });
});

describe('block, commend, report', () => {
  let h;
  let t1;
  before(async () => {
    h = await startForTest();
  });
  after(() => h.close());
  beforeEach(async () => {
    await h.control('reset');
    t1 = await h.tokenFor(1);
  });

  test('blocking ends the friendship, hides the blocker from the search and shows in the profile', async () => {
    assert.equal((await h.call('/api/users/4/block', { method: 'POST', token: t1 })).status, 200);
    const p = (await h.call('/api/users/4', { token: t1 })).json.data;
    assert.equal(p.blockedByMe, true);
    assert.deepEqual(p.friend, { state: 'NONE', requestId: null });
    const t4 = await h.tokenFor(4);
    assert.equal((await h.call('/api/players?page=1&query=%D8%A2%D8%B1%D8%B4', { token: t4 })).json.data.total, 0);
    assert.equal((await h.call('/api/users/4/block', { method: 'DELETE', token: t1 })).status, 200);
    assert.equal((await h.call('/api/users/4', { token: t1 })).json.data.blockedByMe, false);
    assert.equal((await h.call('/api/users/1/block', { method: 'POST', token: t1 })).status, 400);
  });

  test('commend: choices, the day\'s allowance, and the service\'s refusals', async () => {
    const opts = (await h.call('/api/users/4/commend', { token: t1 })).json.data;
    assert.deepEqual(Object.keys(opts), ['matches', 'remainingToday', 'blockedReason', 'notice']);
    assert.equal(opts.remainingToday, 3);
    assert.deepEqual(Object.keys(opts.matches[0]), ['matchId', 'heroName', 'heroIcon', 'win', 'duration', 'startAt', 'together', 'sameTeam']);
    const same = opts.matches.filter((m) => m.together && m.sameTeam);
    const opposite = opts.matches.find((m) => m.together && !m.sameTeam);
    const commend = (id, body) => h.call(`/api/users/${id}/commend`, { method: 'POST', token: t1, body });
    const cases = [
      [4, { type: 'KIND', matchId: same[0].matchId }, 400],
      [4, { type: 'FRIENDLY', matchId: opposite.matchId }, 400],
      [4, { type: 'FRIENDLY', matchId: 1 }, 400],
      [1, { type: 'FRIENDLY', matchId: same[0].matchId }, 400],
      [4, { type: 'FRIENDLY', matchId: same[0].matchId }, 200],
      [4, { type: 'TEACHING', matchId: same[0].matchId }, 409],
    ];
    for (const [id, body, status] of cases) assert.equal((await commend(id, body)).status, status, JSON.stringify(body));
    const total = (await h.call('/api/users/4', { token: t1 })).json.data.commends.total;
    assert.equal((await h.call('/api/users/4/commend', { token: t1 })).json.data.remainingToday, 2);
    assert.equal((await commend(4, { type: 'LEADERSHIP', matchId: same[1].matchId })).status, 200);
    assert.equal((await h.call('/api/users/4', { token: t1 })).json.data.commends.total, total + 1);
    const m6 = (await h.call('/api/users/6/commend', { token: t1 })).json.data.matches.find((m) => m.sameTeam);
    assert.equal((await commend(6, { type: 'FORGIVING', matchId: m6.matchId })).status, 200);
    const spent = (await h.call('/api/users/8/commend', { token: t1 })).json.data;
    assert.equal(spent.remainingToday, 0);
    assert.ok(spent.blockedReason);
    assert.equal((await commend(8, { type: 'FRIENDLY', matchId: spent.matches[0].matchId })).status, 429);
    const none = (await h.call('/api/users/7/commend', { token: t1 })).json.data;
    assert.deepEqual(none.matches, []);
    assert.ok(none.notice);
  });

  test('report: fields and evidence files are checked on this side too', async () => {
    const { matches } = (await h.call('/api/users/4/report-matches', { token: t1 })).json.data;
    const opposite = matches.find((m) => m.together && !m.sameTeam);
    const apart = matches.find((m) => !m.together);
    const form = (extra = [], over = {}) => [
      ['reportedUserId', over.reportedUserId ?? '4'],
      ['reasonCode', over.reasonCode ?? 'GRIEFING'],
      ['matchId', String(over.matchId ?? opposite.matchId)],
      ['description', over.description ?? 'وسط بازی آیتمهاش رو فروخت.'],
      ...extra,
    ];
    const png = (size) => ['files', fakeFile('image/png', size), 'shot.png'];
    const mp4 = (size) => ['files', fakeFile('video/mp4', size), 'clip.mp4'];
    const cases = [
      ['a wrong reason', form([], { reasonCode: 'RUDE' }), 400, 'دلیل'],
      ['a match they were not both in', form([], { matchId: apart?.matchId ?? 1 }), 400, 'هر دو'],
      ['a blank description', form([], { description: '   ' }), 400, 'بنویس'],
      ['oneself', form([], { reportedUserId: '1' }), 400, 'خودت'],
      ['an unknown player', form([], { reportedUserId: '12/../x' }), 404, 'پیدا'],
      ['a text file', form([['files', fakeFile('text/plain', 10), 'a.txt']]), 400, 'فقط عکس'],
      ['a picture that is not one', form([['files', fakeFile('image/png', 100, 'image/jpeg'), 'a.png']]), 400, 'فقط عکس'],
      ['a picture over 5 MiB', form([png(5 * MiB + 1)]), 400, 'هر عکس'],
      ['a video over 30 MiB', form([mp4(30 * MiB + 1)]), 400, 'ویدیو حداکثر'],
      ['two videos', form([mp4(100), mp4(100)]), 400, 'یک ویدیو'],
      ['five files', form([png(100), png(100), png(100), png(100), png(100)]), 400, '۴ فایل'],
      ['four files at the limits', form([png(5 * MiB), png(10), ['files', fakeFile('image/webp', 20), 'c.webp'], mp4(30 * MiB)]), 200, null],
      ['the same match again', form(), 409, 'قبلاً'],
    ];
    for (const [name, fields, status, text] of cases) {
      const r = await h.upload('/api/reports', t1, fields);
      assert.equal(r.status, status, name);
      if (text) assert.ok(r.json.message.includes(text), `${name}: ${r.json.message}`);
      else assert.ok(r.json.data.reportId > 0);
    }
    const log = await h.control('requests', undefined, 'GET');
    const sent = log.filter((e) => e.path === '/api/reports').at(-2);
    assert.deepEqual(sent.form.files.map((f) => f.bytes), [5 * MiB, 10, 20, 30 * MiB], 'the request log keeps the form, not the bytes');
    assert.equal(sent.body, null);
  });

  test('uploads: no bearer, not multipart, or a declared size past the bound are refused before reading', async () => {
    const noBearer = await fetch(`${h.origin}/api/reports`, { method: 'POST', body: new FormData() });
    assert.equal(noBearer.status, 401);
    const json = await h.call('/api/reports', { method: 'POST', token: t1, body: { reportedUserId: 4 } });
    assert.equal(json.status, 400);
    const status = await new Promise((resolve, reject) => {
      const req = https.request(`${h.origin}/api/reports`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${t1}`, 'Content-Type': 'multipart/form-data; boundary=x', 'Content-Length': 200 * MiB },
      }, (res) => {
        res.resume();
        resolve(res.statusCode);
        req.destroy();
      });
      req.on('error', reject);
      req.flushHeaders();
    });
    assert.equal(status, 413);
  });
});

describe('hero meta and media', () => {
  let h;
  let t1;
  before(async () => {
    h = await startForTest();
    t1 = await h.tokenFor(1);
  });
  after(() => h.close());

  test('every bracket lists every hero; "all" adds the brackets up; unknown brackets are refused', async () => {
    const byBracket = {};
    for (const b of ['all', 'herald', 'guardian', 'crusader', 'archon', 'legend', 'ancient', 'divine', 'immortal']) {
      const r = await h.call(`/api/meta/heroes?rank=${b}`, { token: t1 });
      byBracket[b] = r.json.data;
    }
    const all = byBracket.all;
    assert.ok(all.length >= 30);
    assert.deepEqual(Object.keys(all[0]), ['id', 'name', 'img', 'roles', 'primaryAttr', 'attackType', 'winRate', 'pickRate', 'picks']);
    for (const hero of all) {
      assert.ok(['str', 'agi', 'int', 'all'].includes(hero.primaryAttr));
      assert.ok(['Melee', 'Ranged'].includes(hero.attackType));
      const sum = Object.entries(byBracket).filter(([b]) => b !== 'all').reduce((n, [, list]) => n + list.find((x) => x.id === hero.id).picks, 0);
      assert.equal(hero.picks, sum, hero.name);
    }
    assert.notDeepEqual(byBracket.herald.map((x) => x.winRate), byBracket.immortal.map((x) => x.winRate));
    assert.deepEqual((await h.call('/api/meta/heroes', { token: t1 })).json.data, all, 'no rank is all');
    assert.equal((await h.call('/api/meta/heroes?rank=mythic', { token: t1 })).status, 400);
  });

  test('hero detail with its edge cases, and the pictures it names are served', async () => {
    const cases = [
      [128, (d) => d.pro.picks < 5],
      [120, (d) => d.byBracket.find((b) => b.bracket === 'immortal').picks === 0],
      [123, (d) => d.itemBuild.some((p) => p.items.length === 0)],
      [1, (d) => d.itemBuild.every((p) => p.items.length > 0) && d.byBracket.length === 8],
    ];
    for (const [id, check] of cases) {
      const d = (await h.call(`/api/meta/heroes/${id}`, { token: t1 })).json.data;
      assert.deepEqual(Object.keys(d), ['name', 'img', 'overallWinRate', 'pro', 'byBracket', 'itemBuild']);
      assert.ok(check(d), String(id));
    }
    assert.equal((await h.call('/api/meta/heroes/9999', { token: t1 })).status, 404);
    const d = (await h.call('/api/meta/heroes/1', { token: t1 })).json.data;
    const pictures = [d.img, d.itemBuild[0].items[0].img, '/media/avatars/4.svg', '/media/products/pudge-figure-1.svg'];
    for (const p of pictures) {
      const r = await h.call(p);
      assert.equal(r.status, 200, p);
      assert.equal(r.headers.get('content-type'), 'image/svg+xml');
      assert.match(r.text, /^<svg /);
    }
    for (const p of ['/media/heroes/nobody.svg', '/media/avatars/999.svg', '/media/heroes/..%2Fx.svg', '/media/fonts/a.svg']) {
      assert.equal((await h.call(p)).status, 404, p);
    }
  });
});
