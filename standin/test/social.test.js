import { test, describe, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { startForTest } from './helpers.js';

describe('friends', () => {
  let h;
  let t1;
  let t2;
  before(async () => {
    h = await startForTest();
  });
  after(() => h.close());
  beforeEach(async () => {
    await h.control('reset');
    [t1, t2] = [await h.tokenFor(1), await h.tokenFor(2)];
  });

  const friends = async (token) => (await h.call('/api/friends', { token })).json.data;
  const data = (r) => (assert.equal(r.json.status, 'success', r.text), r.json.data);

  test('the demo world: friends with rank and presence, requests in both directions', async () => {
    const f = await friends(t1);
    assert.ok(f.friends.length >= 5);
    for (const e of f.friends) assert.deepEqual(Object.keys(e), ['userId', 'displayName', 'avatarUrl', 'rank', 'mainPosition', 'online']);
    assert.ok(f.friends.some((e) => e.online) && f.friends.some((e) => !e.online));
    assert.ok(f.incoming.length >= 2 && f.outgoing.length >= 1);
    for (const e of [...f.incoming, ...f.outgoing]) assert.deepEqual(Object.keys(e), ['requestId', 'userId', 'displayName', 'avatarUrl']);
    assert.equal(f.friends.some((e) => e.userId === 17), false, 'a blocked player is no friend');
  });

  test('send, then the receiver is notified and accepts; both see the friendship', async () => {
    const { requestId } = data(await h.call('/api/friends/requests', { method: 'POST', token: t2, body: { userId: 20 } }));
    const t20 = await h.tokenFor(20);
    assert.deepEqual((await friends(t20)).incoming.map((r) => [r.requestId, r.userId]), [[requestId, 2]]);
    const note = (await h.call('/api/dashboard/notifications', { token: t20 })).json.data[0];
    assert.equal(note.type, 'FRIEND_REQUEST');
    assert.deepEqual(note.friendRequest, { id: requestId, status: 'PENDING' });

    data(await h.call(`/api/friends/requests/${requestId}`, { method: 'PATCH', token: t20, body: { action: 'accept' } }));
    assert.ok((await friends(t2)).friends.some((e) => e.userId === 20));
    assert.ok((await friends(t20)).friends.some((e) => e.userId === 2));
    assert.equal((await h.call('/api/dashboard/notifications', { token: t2 })).json.data[0].type, 'FRIEND_ACCEPTED');
    assert.equal((await h.call('/api/dashboard/notifications', { token: t20 })).json.data[0].friendRequest.status, 'ACCEPTED');

    data(await h.call('/api/friends/20', { method: 'DELETE', token: t2 }));
    assert.equal((await friends(t20)).friends.some((e) => e.userId === 2), false);
  });

  test('decline and cancel end a request; only its receiver answers and only its sender cancels', async () => {
    const incoming = (await friends(t1)).incoming[0];
    const outgoing = (await friends(t1)).outgoing[0];
    assert.equal((await h.call(`/api/friends/requests/${outgoing.requestId}`, { method: 'PATCH', token: t1, body: { action: 'accept' } })).status, 404);
    assert.equal((await h.call(`/api/friends/requests/${incoming.requestId}`, { method: 'DELETE', token: t1 })).status, 404);
    data(await h.call(`/api/friends/requests/${incoming.requestId}`, { method: 'PATCH', token: t1, body: { action: 'decline' } }));
    data(await h.call(`/api/friends/requests/${outgoing.requestId}`, { method: 'DELETE', token: t1 }));
    const after1 = await friends(t1);
    assert.equal(after1.incoming.some((r) => r.requestId === incoming.requestId), false);
    assert.equal(after1.outgoing.length, 0);
    assert.equal(after1.friends.some((e) => e.userId === incoming.userId), false);
  });

  test('refusals', async () => {
    const { incoming } = await friends(t1);
    const cases = [
      ['POST', '/api/friends/requests', { userId: 1 }, 400],
      ['POST', '/api/friends/requests', { userId: 999 }, 404],
      ['POST', '/api/friends/requests', { userId: '5' }, 404],
      ['POST', '/api/friends/requests', { userId: 2 }, 409], // already friends
      ['POST', '/api/friends/requests', { userId: 13 }, 409], // already asked
      ['POST', '/api/friends/requests', { userId: incoming[0].userId }, 409], // they asked first
      ['POST', '/api/friends/requests', { userId: 17 }, 403], // blocked
      ['PATCH', `/api/friends/requests/${incoming[0].requestId}`, { action: 'maybe' }, 400],
      ['PATCH', '/api/friends/requests/999', { action: 'accept' }, 404],
      ['DELETE', '/api/friends/30', undefined, 404], // not a friend
    ];
    for (const [method, path, body, status] of cases) {
      const r = await h.call(path, { method, token: t1, body });
      assert.equal(r.status, status, `${method} ${path} ${JSON.stringify(body)}`);
      assert.equal(r.json.status, 'error');
      assert.match(r.json.message, /[\u0600-\u06ff]/, 'a Persian message');
    }
    assert.equal((await h.call('/api/friends')).status, 401);
  });
});

describe('conversations', () => {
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

  const list = async (token = t1) => (await h.call('/api/dashboard/messages', { token })).json.data;
  const thread = async (id, viewing, token = t1) => (await h.call(`/api/conversations/${id}/messages?viewing=${viewing}`, { token })).json.data;
  const summary = (h_) => h_.standin.store.summaryOf(1).unreadMessages;

  test('the list is newest first with unread marks; viewing reads it, not viewing leaves it unread', async () => {
    const convs = await list();
    assert.deepEqual(Object.keys(convs[0]), ['conversationId', 'userId', 'displayName', 'avatarUrl', 'lastMessage', 'lastMessageAt', 'unread']);
    assert.deepEqual(convs.map((c) => c.lastMessageAt), convs.map((c) => c.lastMessageAt).sort().reverse());
    const kaveh = convs.find((c) => c.userId === 3);
    assert.equal(kaveh.conversationId, 1, 'the demo notification links to conversation 1');
    assert.equal(kaveh.lastMessage, 'امشب بازی هست؟');
    assert.equal(kaveh.unread, true);
    const before = summary(h);
    assert.ok(before >= 1);

    await thread(1, 0);
    assert.equal((await list()).find((c) => c.conversationId === 1).unread, true);
    const t = await thread(1, 1);
    assert.deepEqual(Object.keys(t), ['messages', 'otherLastReadAt']);
    assert.deepEqual(Object.keys(t.messages[0]), ['id', 'senderId', 'body', 'createdAt']);
    assert.deepEqual(t.messages.map((m) => m.createdAt), t.messages.map((m) => m.createdAt).sort());
    assert.equal((await list()).find((c) => c.conversationId === 1).unread, false);
    assert.equal(summary(h), before - 1, 'the live summary follows');
    // The other side now sees that user 1 read it.
    const other = await thread(1, 0, await h.tokenFor(3));
    assert.ok(other.otherLastReadAt >= t.messages.at(-1).createdAt);
  });

  test('a demo player reads at once and answers after the delay', async () => {
    await h.control('social/config', { answerDelayMs: 100 });
    const { id } = (await h.call('/api/conversations/start', { method: 'POST', token: t1, body: { userId: 30 } })).json.data;
    assert.equal((await list()).some((c) => c.conversationId === id), false, 'an empty conversation is not listed');
    const meta = (await h.call(`/api/conversations/${id}`, { token: t1 })).json.data;
    assert.deepEqual(meta, { other: { id: 30, displayName: meta.other.displayName, avatarUrl: meta.other.avatarUrl }, blocked: false });
    const sent = await h.call(`/api/conversations/${id}/messages`, { method: 'POST', token: t1, body: { body: '  سلام، بازی؟  ' } });
    assert.equal(sent.json.data.body, 'سلام، بازی؟');
    const seen = await thread(id, 1);
    assert.ok(seen.otherLastReadAt >= sent.json.data.createdAt, 'read at once');
    assert.equal(seen.messages.length, 1);
    await new Promise((r) => setTimeout(r, 300));
    const answered = await thread(id, 0);
    assert.equal(answered.messages.length, 2);
    assert.equal(answered.messages[1].senderId, 30);
    assert.equal((await list())[0].conversationId, id);
    assert.equal((await list())[0].unread, true);
    assert.equal((await h.call('/api/conversations/start', { method: 'POST', token: t1, body: { userId: 30 } })).json.data.id, id, 'one conversation per pair');
  });

  test('the control API makes any side answer, with its own text', async () => {
    await h.control('social/answer', { conversationId: 1, userId: 3, body: 'ساعت ۱۰ خوبه؟' });
    await new Promise((r) => setTimeout(r, 50));
    assert.equal((await thread(1, 0)).messages.at(-1).body, 'ساعت ۱۰ خوبه؟');
  });

  test('refusals: blocked, empty, too long, outsiders, self', async () => {
    const blocked = (await list()).find((c) => c.userId === 17).conversationId;
    assert.equal((await h.call(`/api/conversations/${blocked}`, { token: t1 })).json.data.blocked, true);
    const t17 = await h.tokenFor(17);
    assert.equal((await h.call(`/api/conversations/${blocked}`, { token: t17 })).json.data.blocked, true, 'blocked both ways');
    const cases = [
      [t1, `/api/conversations/${blocked}/messages`, { body: 'سلام' }, 403],
      [t17, `/api/conversations/${blocked}/messages`, { body: 'سلام' }, 403],
      [t1, '/api/conversations/1/messages', { body: '   ' }, 400],
      [t1, '/api/conversations/1/messages', { body: 'ا'.repeat(1001) }, 400],
      [t1, '/api/conversations/1/messages', {}, 400],
      [await h.tokenFor(2), '/api/conversations/1/messages', { body: 'سلام' }, 404],
      [t1, '/api/conversations/start', { userId: 1 }, 400],
      [t1, '/api/conversations/start', { userId: 0 }, 404],
    ];
    for (const [token, path, body, status] of cases) {
      const r = await h.call(path, { method: 'POST', token, body });
      assert.equal(r.status, status, `${path} ${JSON.stringify(body).slice(0, 40)}`);
      assert.equal(r.json.status, 'error');
    }
    assert.equal((await h.call('/api/conversations/1/messages', { method: 'POST', token: t1, body: { body: 'ا'.repeat(1000) } })).status, 200);
    for (const path of ['/api/conversations/1', '/api/conversations/1/messages?viewing=1']) {
      assert.equal((await h.call(path, { token: await h.tokenFor(2) })).status, 404, path);
    }
  });
});
