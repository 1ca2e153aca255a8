// Friends, friend requests, blocks and direct conversations. Demo players (ids from FIRST_DEMO_PLAYER_ID) read and
// answer a message after a short delay, so a polling screen sees the answer arrive.
import { HttpError } from './http.js';
import { DEMO_REPLIES, FIRST_DEMO_PLAYER_ID, SOCIAL_SEED, demoPlayerUsers } from './demo-people.js';

export const ANSWER_DELAY_MS = 2500;
export const MAX_MESSAGE_CHARS = 1000;
export const MAX_MESSAGES_KEPT = 500;
export const MAX_PENDING_ANSWERS = 100;
const MINUTE = 60 * 1000;

export const TEXT_PLAYER_GONE = 'این بازیکن پیدا نشد.';
export const TEXT_REQUEST_SELF = 'نمیتونی به خودت درخواست دوستی بدی.';
export const TEXT_ALREADY_FRIENDS = 'شما از قبل دوستید.';
export const TEXT_ALREADY_ASKED = 'درخواستت قبلاً رفته؛ منتظر جوابش باش.';
export const TEXT_THEY_ASKED = 'این بازیکن قبلاً بهت درخواست داده؛ از لیست درخواستها قبولش کن.';
export const TEXT_REQUEST_BLOCKED = 'نمیتونی به این بازیکن درخواست دوستی بدی.';
export const TEXT_REQUEST_GONE = 'این درخواست دوستی دیگه وجود نداره.';
export const TEXT_BAD_ACTION = 'جواب درخواست باید قبول یا رد باشه.';
export const TEXT_NOT_FRIENDS = 'این بازیکن تو دوستات نیست.';
export const TEXT_CONVERSATION_GONE = 'این گفتگو پیدا نشد.';
export const TEXT_CONVERSATION_SELF = 'نمیتونی با خودت گفتگو کنی.';
export const TEXT_MESSAGE_EMPTY = 'پیام خالیه.';
export const TEXT_MESSAGE_LONG = 'پیام حداکثر ۱۰۰۰ حرف میتونه باشه.';
export const TEXT_MESSAGE_BLOCKED = 'امکان پیام دادن تو این گفتگو نیست.';

const pairKey = (a, b) => (a < b ? `${a}:${b}` : `${b}:${a}`);

/** A positive id from a request body, or the error envelope's 404. */
export function bodyUserId(body, store) {
  const id = body?.userId;
  if (!Number.isSafeInteger(id) || id <= 0 || !store.user(id)) throw new HttpError(404, TEXT_PLAYER_GONE);
  return id;
}

export class Social {
  constructor(store) {
    this.store = store;
    this.answerDelayMs = ANSWER_DELAY_MS;
    this.timers = new Set();
    store.onReset(() => this.seed());
  }

  seed() {
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
    this.answerDelayMs = ANSWER_DELAY_MS;
    // The lobby world seeds its own players first; they keep their records.
    for (const u of demoPlayerUsers()) if (!this.store.users.has(u.id)) this.store.users.set(u.id, u);
    const now = this.store.clock.now();
    this.friendships = new Set(SOCIAL_SEED.friendships.map(([a, b]) => pairKey(a, b)));
    this.blocks = new Set(SOCIAL_SEED.blocks.map(([a, b]) => `${a}>${b}`));
    this.requests = new Map();
    this.nextRequestId = 1;
    for (const [from, to] of SOCIAL_SEED.requests) this.addRequest(from, to, { silent: true });
    this.conversations = new Map();
    this.nextConversationId = 1;
    this.nextMessageId = 1;
    for (const [a, b, messages, [aRead, bRead]] of SOCIAL_SEED.conversations) {
      const conv = this.openConversation(a, b);
      for (const [sender, text, ago] of messages) this.pushMessage(conv, sender, text, now - ago * MINUTE);
      if (aRead !== null) conv.lastRead.set(a, new Date(now - aRead * MINUTE).toISOString());
      if (bRead !== null) conv.lastRead.set(b, new Date(now - bRead * MINUTE).toISOString());
    }
    for (const userId of this.store.users.keys()) this.refreshUnread(userId, { silent: true });
  }

  // ---- friendships and blocks ----

  areFriends(a, b) {
    return this.friendships.has(pairKey(a, b));
  }

  hasBlocked(blocker, blocked) {
    return this.blocks.has(`${blocker}>${blocked}`);
  }

  eitherBlocked(a, b) {
    return this.hasBlocked(a, b) || this.hasBlocked(b, a);
  }

  requestBetween(from, to) {
    for (const r of this.requests.values()) if (r.fromId === from && r.toId === to) return r;
    return null;
  }

  /** The viewer's friendship with another user as {state, requestId}. */
  friendLink(viewerId, otherId) {
    if (this.areFriends(viewerId, otherId)) return { state: 'FRIENDS', requestId: null };
    const out = this.requestBetween(viewerId, otherId);
    if (out) return { state: 'OUTGOING', requestId: out.id };
    const inc = this.requestBetween(otherId, viewerId);
    if (inc) return { state: 'INCOMING', requestId: inc.id };
    return { state: 'NONE', requestId: null };
  }

  /** A new request notifies its receiver; the demo world's own requests (silent) come without a notification. */
  addRequest(fromId, toId, { silent = false } = {}) {
    const request = { id: this.nextRequestId++, fromId, toId, notification: null };
    this.requests.set(request.id, request);
    if (silent) return request;
    const from = this.store.user(fromId);
    request.notification = this.store.addNotification(toId, {
      type: 'FRIEND_REQUEST',
      title: 'درخواست دوستی',
      body: `${from.displayName} میخواد با تو دوست بشه.`,
      link: `/dashboard/friends?user=${fromId}`,
      friendRequest: { id: request.id, status: 'PENDING' },
    });
    return request;
  }

  sendRequest(fromId, toId) {
    if (fromId === toId) throw new HttpError(400, TEXT_REQUEST_SELF);
    if (this.eitherBlocked(fromId, toId)) throw new HttpError(403, TEXT_REQUEST_BLOCKED);
    if (this.areFriends(fromId, toId)) throw new HttpError(409, TEXT_ALREADY_FRIENDS);
    if (this.requestBetween(fromId, toId)) throw new HttpError(409, TEXT_ALREADY_ASKED);
    if (this.requestBetween(toId, fromId)) throw new HttpError(409, TEXT_THEY_ASKED);
    return this.addRequest(fromId, toId);
  }

  closeRequest(request, status) {
    this.requests.delete(request.id);
    if (request.notification?.friendRequest) request.notification.friendRequest.status = status;
  }

  cancelRequest(userId, requestId) {
    const request = this.requests.get(requestId);
    if (!request || request.fromId !== userId) throw new HttpError(404, TEXT_REQUEST_GONE);
    this.closeRequest(request, 'CANCELLED');
    this.store.notifyChange(request.toId);
  }

  answerRequest(userId, requestId, action) {
    if (action !== 'accept' && action !== 'decline') throw new HttpError(400, TEXT_BAD_ACTION);
    const request = this.requests.get(requestId);
    if (!request || request.toId !== userId) throw new HttpError(404, TEXT_REQUEST_GONE);
    if (action === 'accept') {
      this.closeRequest(request, 'ACCEPTED');
      this.friendships.add(pairKey(request.fromId, request.toId));
      this.store.addNotification(request.fromId, {
        type: 'FRIEND_ACCEPTED',
        title: 'درخواست دوستیت قبول شد',
        body: `${this.store.user(userId).displayName} حالا دوستته.`,
        link: `/dashboard/profile/${userId}`,
      });
    } else {
      this.closeRequest(request, 'DECLINED');
    }
    this.store.notifyChange(userId);
  }

  removeFriend(userId, otherId) {
    if (!this.friendships.delete(pairKey(userId, otherId))) throw new HttpError(404, TEXT_NOT_FRIENDS);
  }

  /** Blocking ends the friendship and any request between the two. */
  block(userId, otherId) {
    this.blocks.add(`${userId}>${otherId}`);
    this.friendships.delete(pairKey(userId, otherId));
    for (const r of [this.requestBetween(userId, otherId), this.requestBetween(otherId, userId)]) {
      if (r) this.closeRequest(r, 'CANCELLED');
    }
  }

  unblock(userId, otherId) {
    this.blocks.delete(`${userId}>${otherId}`);
  }

  personView(userId) {
    const u = this.store.user(userId);
    return { userId: u.id, displayName: u.displayName, avatarUrl: u.avatarUrl };
  }

  friendsOf(userId) {
    const friends = [];
    for (const key of this.friendships) {
      const [a, b] = key.split(':').map(Number);
      const other = a === userId ? b : b === userId ? a : null;
      if (other === null) continue;
      const u = this.store.user(other);
      friends.push({ ...this.personView(other), rank: u.rank, mainPosition: u.mainPosition, online: u.online });
    }
    const requests = [...this.requests.values()];
    return {
      friends,
      incoming: requests.filter((r) => r.toId === userId).map((r) => ({ requestId: r.id, ...this.personView(r.fromId) })),
      outgoing: requests.filter((r) => r.fromId === userId).map((r) => ({ requestId: r.id, ...this.personView(r.toId) })),
    };
  }

  // ---- conversations ----

  openConversation(a, b) {
    for (const conv of this.conversations.values()) if (pairKey(conv.a, conv.b) === pairKey(a, b)) return conv;
    const conv = { id: this.nextConversationId++, a, b, messages: [], lastRead: new Map() };
    this.conversations.set(conv.id, conv);
    return conv;
  }

  conversationOf(userId, id) {
    const conv = this.conversations.get(id);
    if (!conv || (conv.a !== userId && conv.b !== userId)) throw new HttpError(404, TEXT_CONVERSATION_GONE);
    return conv;
  }

  otherOf(conv, userId) {
    return conv.a === userId ? conv.b : conv.a;
  }

  pushMessage(conv, senderId, body, at) {
    const message = { id: this.nextMessageId++, senderId, body, createdAt: this.store.clock.stamp(at) };
    conv.messages.push(message);
    if (conv.messages.length > MAX_MESSAGES_KEPT) conv.messages.shift();
    conv.lastRead.set(senderId, message.createdAt);
    return message;
  }

  isUnread(conv, userId) {
    const last = conv.messages.at(-1);
    if (!last || last.senderId === userId) return false;
    const read = conv.lastRead.get(userId);
    return read === undefined || read < last.createdAt;
  }

  refreshUnread(userId, { silent = false } = {}) {
    let count = 0;
    for (const conv of this.conversations.values()) {
      if ((conv.a === userId || conv.b === userId) && this.isUnread(conv, userId)) count += 1;
    }
    if ((this.store.unreadMessages.get(userId) ?? 0) === count) return;
    if (silent) this.store.unreadMessages.set(userId, count);
    else this.store.setUnreadMessages(userId, count);
  }

  summariesOf(userId) {
    return [...this.conversations.values()]
      .filter((c) => (c.a === userId || c.b === userId) && c.messages.length > 0)
      .sort((x, y) => (x.messages.at(-1).createdAt < y.messages.at(-1).createdAt ? 1 : -1))
      .map((c) => {
        const last = c.messages.at(-1);
        return {
          conversationId: c.id,
          ...this.personView(this.otherOf(c, userId)),
          lastMessage: last.body,
          lastMessageAt: last.createdAt,
          unread: this.isUnread(c, userId),
        };
      });
  }

  thread(conv, userId, viewing) {
    if (viewing) {
      const last = conv.messages.at(-1);
      if (last) conv.lastRead.set(userId, this.store.clock.stamp());
      this.refreshUnread(userId);
    }
    return { messages: conv.messages, otherLastReadAt: conv.lastRead.get(this.otherOf(conv, userId)) ?? null };
  }

  send(conv, senderId, text) {
    const body = typeof text === 'string' ? text.trim() : '';
    if (!body) throw new HttpError(400, TEXT_MESSAGE_EMPTY);
    if ([...body].length > MAX_MESSAGE_CHARS) throw new HttpError(400, TEXT_MESSAGE_LONG);
    const otherId = this.otherOf(conv, senderId);
    if (this.eitherBlocked(senderId, otherId)) throw new HttpError(403, TEXT_MESSAGE_BLOCKED);
    const message = this.pushMessage(conv, senderId, body);
    this.refreshUnread(otherId);
    if (otherId >= FIRST_DEMO_PLAYER_ID) this.scheduleAnswer(conv, otherId);
    return message;
  }

  /** The demo player reads the conversation and, after the answer delay, answers. */
  scheduleAnswer(conv, playerId, text = null, delayMs = this.answerDelayMs) {
    if (this.timers.size >= MAX_PENDING_ANSWERS) return false;
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      if (this.conversations.get(conv.id) !== conv) return;
      const otherId = this.otherOf(conv, playerId);
      if (this.eitherBlocked(playerId, otherId)) return;
      const reply = text ?? DEMO_REPLIES[conv.messages.length % DEMO_REPLIES.length];
      this.pushMessage(conv, playerId, reply);
      this.refreshUnread(otherId);
    }, delayMs);
    timer.unref();
    this.timers.add(timer);
    conv.lastRead.set(playerId, this.store.clock.stamp());
    return true;
  }
}

export function registerSocial(router, state) {
  const { store } = state;
  const social = new Social(store);
  state.social = social;

  router.add('GET', '/api/friends', async ({ userId }) => social.friendsOf(userId));

  router.add('POST', '/api/friends/requests', async ({ userId, body }) => {
    const request = social.sendRequest(userId, bodyUserId(body, store));
    return { requestId: request.id };
  });

  router.add('DELETE', '/api/friends/requests/:id', async ({ userId, params }) => {
    social.cancelRequest(userId, params.id);
    return null;
  });

  router.add('PATCH', '/api/friends/requests/:id', async ({ userId, params, body }) => {
    social.answerRequest(userId, params.id, body?.action);
    return null;
  });

  router.add('DELETE', '/api/friends/:userId', async ({ userId, params }) => {
    social.removeFriend(userId, params.userId);
    return null;
  });

  router.add('GET', '/api/dashboard/messages', async ({ userId }) => social.summariesOf(userId));

  router.add('POST', '/api/conversations/start', async ({ userId, body }) => {
    const otherId = bodyUserId(body, store);
    if (otherId === userId) throw new HttpError(400, TEXT_CONVERSATION_SELF);
    return { id: social.openConversation(userId, otherId).id };
  });

  router.add('GET', '/api/conversations/:id', async ({ userId, params }) => {
    const conv = social.conversationOf(userId, params.id);
    const otherId = social.otherOf(conv, userId);
    const { userId: id, ...rest } = social.personView(otherId);
    return { other: { id, ...rest }, blocked: social.eitherBlocked(userId, otherId) };
  });

  router.add('GET', '/api/conversations/:id/messages', async ({ userId, params, url }) =>
    social.thread(social.conversationOf(userId, params.id), userId, url.searchParams.get('viewing') === '1'));

  router.add('POST', '/api/conversations/:id/messages', async ({ userId, params, body }) =>
    social.send(social.conversationOf(userId, params.id), userId, body?.body));
}
