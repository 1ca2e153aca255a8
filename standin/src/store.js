// The in-memory store with its demo data. Every change that can alter a user's live summary calls the change
// listeners with the user's id (null for everybody).
import { randomBytes } from 'node:crypto';
import { seedLobbyWorld } from './lobby-world.js';

const HOUR = 3600 * 1000;

/** Gives ISO texts of one fixed width that strictly increase, so text order is time order. */
export class Clock {
  constructor(now = () => Date.now()) {
    this.now = now;
    this.last = 0;
  }

  stamp(at = this.now()) {
    const ms = Math.max(Math.floor(at), this.last + 1);
    this.last = ms;
    return new Date(ms).toISOString();
  }
}

function seedUsers() {
  return [
    { id: 1, displayName: 'آرش', rank: 'LEGEND', rankTier: 3, mainPosition: 'POS2', email: 'arash@example.com' },
    { id: 2, displayName: 'نیلوفر', rank: 'ANCIENT', rankTier: 1, mainPosition: 'POS5', email: null },
    { id: 3, displayName: 'کاوه', rank: 'ARCHON', rankTier: 5, mainPosition: 'POS3', email: null },
  ].map((u) => ({ avatarUrl: null, onboardingStep: null, phone: null, online: true, verified: true, ...u }));
}

export class Store {
  constructor({ now = () => Date.now() } = {}) {
    this.clock = new Clock(now);
    this.listeners = new Set();
    this.resetHooks = [];
    this.reset();
  }

  reset() {
    const now = this.clock.now();
    this.users = new Map(seedUsers().map((u) => [u.id, u]));
    this.flags = { nationalInternet: true, lanNetwork: true, teamspeak: true };
    this.unreadMessages = new Map();
    this.notifications = [];
    this.nextNotificationId = 1;
    this.lobbies = new Map();
    this.nextMemberId = 1;
    this.nextLobbyId = 1000;
    this.nextMessageId = 1;
    seedLobbyWorld(this);

    this.addNotification(1, {
      type: 'REQUEST_ACCEPTED',
      title: 'درخواستت قبول شد',
      body: 'نیلوفر تو رو به لابی اضافه کرد.',
      link: '/dashboard/post/101',
      read: true,
      at: now - 2 * HOUR,
    }, { silent: true });
    this.addNotification(1, {
      type: 'NEW_MESSAGE',
      title: 'پیام تازه',
      body: 'کاوه: امشب بازی هست؟',
      link: '/dashboard/messages/1',
      at: now - HOUR,
    }, { silent: true });
    for (const hook of this.resetHooks) hook();
    this.notifyChange(null);
  }

  /** Runs the hook now and after every reset, so feature modules can seed their own demo data. */
  onReset(hook) {
    this.resetHooks.push(hook);
    hook();
  }

  onChange(listener) {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  notifyChange(userId) {
    for (const listener of this.listeners) listener(userId);
  }

  user(id) {
    return this.users.get(id) ?? null;
  }

  sessionUser(id) {
    const u = this.user(id);
    if (!u) return null;
    return {
      id: u.id,
      displayName: u.displayName,
      avatarUrl: u.avatarUrl,
      rank: u.rank,
      mainPosition: u.mainPosition,
      onboardingStep: u.onboardingStep,
      email: u.email,
      phone: u.phone,
    };
  }

  // ---- notifications ----

  addNotification(userId, { type = 'POST_REQUEST', title, body = null, link = null, read = false, at, friendRequest }, { silent = false } = {}) {
    const item = {
      id: this.nextNotificationId++,
      userId,
      type,
      title,
      body,
      link,
      read: Boolean(read),
      createdAt: this.clock.stamp(at),
    };
    if (friendRequest) item.friendRequest = friendRequest;
    this.notifications.push(item);
    if (!silent) this.notifyChange(userId);
    return item;
  }

  /** The user's notifications, newest first, in the form the list endpoint answers. */
  notificationsOf(userId) {
    return this.notifications
      .filter((n) => n.userId === userId)
      .sort((a, b) => (a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : b.id - a.id))
      .map(({ userId: _owner, ...rest }) => rest);
  }

  markRead(userId, id) {
    const item = this.notifications.find((n) => n.id === id && n.userId === userId);
    if (!item) return false;
    if (!item.read) {
      item.read = true;
      this.notifyChange(userId);
    }
    return true;
  }

  markAllRead(userId) {
    let changed = false;
    for (const n of this.notifications) {
      if (n.userId === userId && !n.read) {
        n.read = true;
        changed = true;
      }
    }
    if (changed) this.notifyChange(userId);
  }

  // ---- summary ----

  setFlags(flags) {
    for (const key of ['nationalInternet', 'lanNetwork', 'teamspeak']) {
      if (typeof flags[key] === 'boolean') this.flags[key] = flags[key];
    }
    this.notifyChange(null);
  }

  setUnreadMessages(userId, count) {
    this.unreadMessages.set(userId, count);
    this.notifyChange(userId);
  }

  /** The user's active lobby (host or accepted member of an open lobby), or null. */
  activeLobbyOf(userId) {
    for (const lobby of this.lobbies.values()) {
      if (!['ACTIVE', 'FULL'].includes(lobby.status)) continue;
      if (lobby.hostId === userId || lobby.members.some((m) => m.userId === userId && m.status === 'ACCEPTED')) {
        return lobby;
      }
    }
    return null;
  }

  summaryOf(userId) {
    const unread = this.notifications.filter((n) => n.userId === userId && !n.read);
    let latest = null;
    for (const n of unread) if (latest === null || n.createdAt > latest) latest = n.createdAt;
    return {
      latestUnreadAt: latest,
      unreadNotifications: unread.length,
      unreadMessages: this.unreadMessages.get(userId) ?? 0,
      party: this.activeLobbyOf(userId)?.id ?? null,
      nationalInternet: this.flags.nationalInternet,
      lanNetwork: this.flags.lanNetwork,
    };
  }

  // ---- lobbies ----

  addLobby(fields) {
    const now = this.clock.now();
    const lobby = {
      status: 'ACTIVE',
      createdAt: new Date(now - 30 * 60 * 1000).toISOString(),
      startAt: null,
      expiresAt: new Date(now + 24 * HOUR).toISOString(),
      hostReady: false,
      members: [],
      octets: new Map([[fields.hostId, 1]]),
      nextOctet: 2,
      key: randomBytes(32),
      ...fields,
    };
    this.lobbies.set(lobby.id, lobby);
    return lobby;
  }

  addMember(lobby, { userId, status, position, team }) {
    const member = { memberId: this.nextMemberId++, userId, status, position, team, ready: false };
    lobby.members.push(member);
    return member;
  }

  lobby(id) {
    return this.lobbies.get(id) ?? null;
  }

  /** HOST, the member's status, or null. */
  statusIn(lobby, userId) {
    if (lobby.hostId === userId) return 'HOST';
    return lobby.members.find((m) => m.userId === userId)?.status ?? null;
  }

  isOnLobbyNetwork(lobby, userId) {
    const status = this.statusIn(lobby, userId);
    return status === 'HOST' || status === 'ACCEPTED';
  }

  /** The user's stable host octet in the lobby: the host is 1, members get 2, 3, … in the order they first ask. */
  octetOf(lobby, userId) {
    let octet = lobby.octets.get(userId);
    if (octet === undefined) {
      if (lobby.nextOctet > 254) return null;
      octet = lobby.nextOctet++;
      lobby.octets.set(userId, octet);
    }
    return octet;
  }

  setLobbyStatus(lobby, status) {
    lobby.status = status;
    this.notifyChange(null);
  }
}
