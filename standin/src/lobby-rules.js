// How lobbies change as the service changes them: joining, answering requests and invitations, leaving, closing,
// extending, republishing, creating and editing, the LAN room's seats and ready marks, quick play. Every refusal is
// an HttpError with a Persian message; every change tells the store's listeners (live summaries follow).
import { HttpError } from './http.js';
import { RefusalCode } from './relay.js';
import { HOST_OCTET } from './lan-host.js';
import { PROVIDERS, POSITIONS, RANKS, TEAMS } from './lobby-forms.js';
import { STEAM_GROUP_LINK, addLobbyMessage, addLobbyRecord } from './lobby-world.js';

export const TEXT_LOBBY_GONE = 'این لابی دیگه وجود نداره.';
export const TEXT_NOT_MEMBER = 'تو عضو این لابی نیستی.';
export const TEXT_NOT_LAN = 'این لابی LAN نیست.';
export const TEXT_LOBBY_CLOSED = 'این لابی بسته شده.';
export const TEXT_NETWORK_FULL = 'شبکهٔ این لابی پره.';
export const TEXT_NETWORK_OFF = 'شبکهٔ وارکولین فعلا خاموشه.';
export const TEXT_FULL = 'این لابی پره.';
export const TEXT_IN_OTHER_LOBBY = 'همزمان فقط توی یه لابی میتونی باشی.';
export const TEXT_NOT_HOST = 'فقط میزبان میتونه این کار رو بکنه.';
export const TEXT_OWN_LOBBY = 'این لابی خودته.';
export const TEXT_ALREADY_MEMBER = 'همین الان توی این لابی هستی.';
export const TEXT_ALREADY_PENDING = 'درخواستت قبلا رفته؛ منتظر جواب میزبان باش.';
export const TEXT_TURNED_AWAY = 'این بار نمیتونی وارد این لابی بشی.';
export const TEXT_POSITION_TAKEN = 'این پوزیشن دیگه خالی نیست.';
export const TEXT_HOST_CANNOT_LEAVE = 'میزبان نمیتونه از لابی بیرون بره؛ اگه نمیخوایش، ببندش.';
export const TEXT_MEMBER_GONE = 'این بازیکن دیگه توی لیست لابی نیست.';
export const TEXT_NOT_NOW = 'این کار الان ممکن نیست.';
export const TEXT_NO_INVITE = 'دعوتی برای تو نیست.';
export const TEXT_USER_GONE = 'این بازیکن پیدا نشد.';
export const TEXT_ALREADY_INVITED = 'قبلا دعوتش کردی.';
export const TEXT_IN_LOBBY_ALREADY = 'الان توی لابیه.';
export const TEXT_BUSY_ELSEWHERE = 'این بازیکن الان توی یه لابی دیگهست.';
export const TEXT_NOT_EXPIRED = 'فقط لابیای که وقتش تموم شده رو میشه دوباره منتشر کرد.';
export const TEXT_BAD_ACTION = 'این درخواست رو نفهمیدیم.';

export const OPEN_STATUSES = ['ACTIVE', 'FULL'];
const HOUR = 3600 * 1000;
export const EXTEND_MS = 24 * HOUR;
/** The host may extend a lobby (and is reminded to) once it ends within this time. */
export const EXTEND_WINDOW_MS = 2 * HOUR;
export const LOBBY_LIFETIME_MS = 24 * HOUR;
/** A quick-play ping above this is not believed. */
export const MAX_QUICK_PING_MS = 10000;
const UNKNOWN_PING_MS = 999;
const TEAM_SEATS = POSITIONS.length;
const RANKED = RANKS.slice(1);

/** A rank's weight for team balance: HERALD 1 to 5 … DIVINE 31 to 35, IMMORTAL 40; none for the unranked. */
export function rankScore(rank, tier) {
  const i = RANKED.indexOf(rank);
  if (i < 0) return null;
  if (rank === 'IMMORTAL') return i * 5 + 5;
  return i * 5 + (Number.isInteger(tier) ? tier : 3);
}

const isOpen = (lobby) => OPEN_STATUSES.includes(lobby.status);

export class LobbyRules {
  constructor(store, relay) {
    this.store = store;
    this.relay = relay;
  }

  now() {
    return this.store.clock.now();
  }

  changed() {
    this.store.notifyChange(null);
  }

  notify(userId, type, title, body, lobby) {
    this.store.addNotification(userId, { type, title, body, link: `/dashboard/post/${lobby.id}` });
  }

  // ---- finding lobbies ----

  /** Lobbies whose time ran out become EXPIRED and their relay closes. */
  expireDue() {
    const now = this.now();
    for (const lobby of this.store.lobbies.values()) {
      if (isOpen(lobby) && Date.parse(lobby.expiresAt) <= now) this.end(lobby, 'EXPIRED');
    }
  }

  end(lobby, status) {
    lobby.status = status;
    this.relay.refuse(lobby.id, RefusalCode.CLOSED);
    this.changed();
  }

  find(id) {
    this.expireDue();
    const lobby = this.store.lobby(id);
    if (!lobby) throw new HttpError(404, TEXT_LOBBY_GONE);
    return lobby;
  }

  open(id) {
    const lobby = this.find(id);
    if (!isOpen(lobby)) throw new HttpError(409, TEXT_LOBBY_CLOSED);
    return lobby;
  }

  hosted(id, userId) {
    const lobby = this.open(id);
    if (lobby.hostId !== userId) throw new HttpError(403, TEXT_NOT_HOST);
    return lobby;
  }

  // ---- seats ----

  accepted(lobby) {
    return lobby.members.filter((m) => m.status === 'ACCEPTED');
  }

  memberCount(lobby) {
    return 1 + this.accepted(lobby).length;
  }

  openPositions(lobby) {
    const filled = this.accepted(lobby).map((m) => m.position);
    return lobby.neededPositions.filter((p) => !filled.includes(p));
  }

  /** The LAN room's seats, the host's first: {team, position, member} (member null for the host). */
  lanSeats(lobby) {
    return [
      { team: lobby.hostTeam, position: lobby.hostPosition, member: null },
      ...this.accepted(lobby).map((m) => ({ team: m.team, position: m.position, member: m })),
    ];
  }

  /** The first free LAN seat: on the side with fewer players (the host's side on a tie), then in position order. */
  freeLanSeat(lobby) {
    const seats = this.lanSeats(lobby);
    const count = (team) => seats.filter((s) => s.team === team).length;
    const sides = [lobby.hostTeam, ...TEAMS.filter((t) => t !== lobby.hostTeam)].sort((a, b) => count(a) - count(b));
    for (const team of sides) {
      const position = POSITIONS.find((p) => !seats.some((s) => s.team === team && s.position === p));
      if (position) return { team, position };
    }
    return null;
  }

  setFullness(lobby) {
    if (isOpen(lobby)) lobby.status = this.memberCount(lobby) >= lobby.partySize ? 'FULL' : 'ACTIVE';
  }

  updateAllReady(lobby) {
    const seats = this.lanSeats(lobby);
    const ready = seats.length >= 2 && lobby.hostReady && seats.every((s) => !s.member || s.member.ready);
    if (!ready) lobby.allReadyAt = null;
    else lobby.allReadyAt ??= this.store.clock.stamp();
  }

  /** An open lobby other than this one where the user hosts or plays. */
  otherActiveLobby(userId, lobby) {
    for (const other of this.store.lobbies.values()) {
      if (other === lobby || !isOpen(other)) continue;
      if (other.hostId === userId || other.members.some((m) => m.userId === userId && m.status === 'ACCEPTED')) return other;
    }
    return null;
  }

  /** Seats a member: the asked position when it is still open (standard), else the first free seat. */
  admit(lobby, member) {
    if (this.memberCount(lobby) >= lobby.partySize) throw new HttpError(409, TEXT_FULL);
    if (lobby.kind === 'LAN') {
      Object.assign(member, this.freeLanSeat(lobby));
    } else {
      const open = this.openPositions(lobby);
      if (!open.includes(member.position)) member.position = open[0];
    }
    member.status = 'ACCEPTED';
    member.ready = false;
    this.setFullness(lobby);
    this.updateAllReady(lobby);
  }

  /** Takes a member off the seats (kicked, left): the seat frees, the relay lets the member go. */
  unseat(lobby, member, status) {
    if (status === null) lobby.members.splice(lobby.members.indexOf(member), 1);
    else member.status = status;
    this.setFullness(lobby);
    this.updateAllReady(lobby);
    this.relay.refuse(lobby.id, RefusalCode.REVOKED, member.userId);
  }

  recordOf(lobby, userId) {
    return lobby.members.find((m) => m.userId === userId) ?? null;
  }

  // ---- a player's actions ----

  join(lobby, userId, body) {
    if (lobby.hostId === userId) throw new HttpError(409, TEXT_OWN_LOBBY);
    const record = this.recordOf(lobby, userId);
    if (record?.status === 'ACCEPTED') throw new HttpError(409, TEXT_ALREADY_MEMBER);
    if (record?.status === 'PENDING') throw new HttpError(409, TEXT_ALREADY_PENDING);
    if (record && ['DECLINED', 'REMOVED'].includes(record.status)) throw new HttpError(403, TEXT_TURNED_AWAY);
    if (lobby.status === 'FULL') throw new HttpError(409, TEXT_FULL);
    if (this.otherActiveLobby(userId, lobby)) throw new HttpError(409, TEXT_IN_OTHER_LOBBY);

    let position = null;
    if (lobby.kind === 'STANDARD' && body?.position !== undefined && body?.position !== null) {
      if (!POSITIONS.includes(body.position)) throw new HttpError(400, TEXT_BAD_ACTION);
      if (!this.openPositions(lobby).includes(body.position)) throw new HttpError(409, TEXT_POSITION_TAKEN);
      position = body.position;
    }
    const member = record ?? this.store.addMember(lobby, { userId, status: 'PENDING', position, team: null });
    if (record) record.position = position ?? record.position;
    if (record?.status === 'INVITED' || (lobby.kind === 'LAN' && lobby.autoAccept)) {
      this.admit(lobby, member);
    } else {
      const name = this.store.user(userId).displayName;
      this.notify(lobby.hostId, 'POST_REQUEST', 'درخواست جوین تازه', `${name} میخواد بیاد توی لابیت.`, lobby);
    }
    this.changed();
    return { status: member.status };
  }

  /** Withdraws a request, leaves the seat, or turns an invitation down. */
  leave(lobby, userId) {
    if (lobby.hostId === userId) throw new HttpError(409, TEXT_HOST_CANNOT_LEAVE);
    const record = this.recordOf(lobby, userId);
    if (!record || !['PENDING', 'ACCEPTED', 'INVITED'].includes(record.status)) throw new HttpError(403, TEXT_NOT_MEMBER);
    this.unseat(lobby, record, null);
    this.changed();
  }

  respond(lobby, userId, action) {
    const record = this.recordOf(lobby, userId);
    if (record?.status !== 'INVITED') throw new HttpError(409, TEXT_NO_INVITE);
    if (action === 'accept') {
      if (this.otherActiveLobby(userId, lobby)) throw new HttpError(409, TEXT_IN_OTHER_LOBBY);
      this.admit(lobby, record);
    } else if (action === 'decline') {
      lobby.members.splice(lobby.members.indexOf(record), 1);
    } else {
      throw new HttpError(400, TEXT_BAD_ACTION);
    }
    this.changed();
  }

  // ---- the host's actions ----

  answerMember(lobby, memberId, action) {
    const member = lobby.members.find((m) => m.memberId === memberId);
    if (!member) throw new HttpError(404, TEXT_MEMBER_GONE);
    const host = this.store.user(lobby.hostId).displayName;
    if (!['accept', 'reject', 'kick'].includes(action)) throw new HttpError(400, TEXT_BAD_ACTION);
    if (action === 'accept' && member.status === 'PENDING') {
      if (this.otherActiveLobby(member.userId, lobby)) throw new HttpError(409, TEXT_BUSY_ELSEWHERE);
      this.admit(lobby, member);
      this.notify(member.userId, 'REQUEST_ACCEPTED', 'درخواستت قبول شد', `${host} تو رو به لابی اضافه کرد.`, lobby);
    } else if (action === 'reject' && member.status === 'PENDING') {
      member.status = 'DECLINED';
      this.notify(member.userId, 'REQUEST_DECLINED', 'درخواستت رد شد', `${host} این بار درخواستت رو رد کرد.`, lobby);
    } else if (action === 'reject' && member.status === 'INVITED') {
      lobby.members.splice(lobby.members.indexOf(member), 1);
    } else if (action === 'kick' && member.status === 'ACCEPTED') {
      this.unseat(lobby, member, 'REMOVED');
    } else {
      throw new HttpError(409, TEXT_NOT_NOW);
    }
    this.changed();
  }

  invite(lobby, userId) {
    if (!Number.isSafeInteger(userId) || !this.store.user(userId)) throw new HttpError(404, TEXT_USER_GONE);
    if (userId === lobby.hostId) throw new HttpError(409, TEXT_OWN_LOBBY);
    const record = this.recordOf(lobby, userId);
    if (record?.status === 'ACCEPTED') throw new HttpError(409, TEXT_IN_LOBBY_ALREADY);
    if (record?.status === 'INVITED') throw new HttpError(409, TEXT_ALREADY_INVITED);
    if (lobby.status === 'FULL') throw new HttpError(409, TEXT_FULL);
    if (record) record.status = 'INVITED';
    else this.store.addMember(lobby, { userId, status: 'INVITED', position: null, team: null });
    const host = this.store.user(lobby.hostId).displayName;
    this.notify(userId, 'LOBBY_INVITE', 'دعوت به لابی', `${host} دعوتت کرده به لابیش.`, lobby);
    this.changed();
  }

  close(lobby) {
    this.end(lobby, 'CANCELLED');
  }

  extend(lobby) {
    lobby.expiresAt = new Date(Date.parse(lobby.expiresAt) + EXTEND_MS).toISOString();
    this.changed();
  }

  canExtend(lobby, viewerId) {
    return lobby.hostId === viewerId && isOpen(lobby) && Date.parse(lobby.expiresAt) - this.now() <= EXTEND_WINDOW_MS;
  }

  /** A new lobby: checked fields of a create body (the STEAM voice choice gets the service's group link). */
  create(userId, fields) {
    if (this.otherActiveLobby(userId, null)) throw new HttpError(409, TEXT_IN_OTHER_LOBBY);
    const { startAt, ...rest } = fields;
    const steamGroup = fields.hasVoice && !fields.teamspeak && fields.voiceLink === '';
    const now = this.now();
    const lobby = addLobbyRecord(this.store, {
      ...rest,
      id: this.store.nextLobbyId++,
      hostId: userId,
      hostTeam: rest.hostTeam ?? null,
      voiceLink: steamGroup ? STEAM_GROUP_LINK : rest.voiceLink || null,
      createdAt: new Date(now).toISOString(),
      startAt,
      expiresAt: new Date((startAt ? Date.parse(startAt) : now) + LOBBY_LIFETIME_MS).toISOString(),
    });
    if (steamGroup) addLobbyMessage(this.store, lobby, { body: `ویس این پارتی توی گروه استیم وارکولینه: ${STEAM_GROUP_LINK}` });
    this.changed();
    return lobby;
  }

  edit(lobby, changes) {
    const { voiceLink, lan, ...rest } = changes;
    const steamGroup = changes.hasVoice && !changes.teamspeak && voiceLink === '';
    Object.assign(lobby, rest, { voiceLink: steamGroup ? STEAM_GROUP_LINK : voiceLink || null });
    if (lan) lobby.lan = lan;
    this.setFullness(lobby);
    this.changed();
  }

  /** A fresh lobby with the settings of the host's expired one. */
  republish(lobby, userId) {
    if (lobby.hostId !== userId) throw new HttpError(403, TEXT_NOT_HOST);
    if (lobby.status !== 'EXPIRED') throw new HttpError(409, TEXT_NOT_EXPIRED);
    const keys = ['kind', 'rank', 'hostPosition', 'hostTeam', 'neededPositions', 'gameMode', 'regions', 'location', 'isp',
      'autoAccept', 'hasVoice', 'teamspeak', 'voiceLink', 'description', 'partySize', 'lan'];
    const copy = Object.fromEntries(keys.map((k) => [k, structuredClone(lobby[k])]));
    return this.create(userId, { ...copy, startAt: null, voiceLink: copy.voiceLink ?? '' });
  }

  // ---- the LAN room ----

  lanAction(lobby, userId, body) {
    if (lobby.kind !== 'LAN') throw new HttpError(409, TEXT_NOT_LAN);
    const action = body?.action;
    if (action === 'ready') return this.setReady(lobby, userId, body.ready);
    if (lobby.hostId !== userId) throw new HttpError(403, TEXT_NOT_HOST);
    if (action === 'move') this.move(lobby, body);
    else if (action === 'balance') this.balance(lobby);
    else throw new HttpError(400, TEXT_BAD_ACTION);
    this.changed();
  }

  setReady(lobby, userId, ready) {
    if (typeof ready !== 'boolean') throw new HttpError(400, TEXT_BAD_ACTION);
    if (lobby.hostId === userId) lobby.hostReady = ready;
    else {
      const record = this.recordOf(lobby, userId);
      if (record?.status !== 'ACCEPTED') throw new HttpError(403, TEXT_NOT_MEMBER);
      record.ready = ready;
    }
    this.updateAllReady(lobby);
    this.changed();
  }

  /** Moves a seat ("host" or a member id as text) to a place; a player already there takes the mover's place. */
  move(lobby, { who, team, position }) {
    if (!TEAMS.includes(team) || !POSITIONS.includes(position) || typeof who !== 'string') {
      throw new HttpError(400, TEXT_BAD_ACTION);
    }
    const seats = this.lanSeats(lobby);
    const mover = seats.find((s) => (who === 'host' ? s.member === null : s.member && String(s.member.memberId) === who));
    if (!mover) throw new HttpError(404, TEXT_MEMBER_GONE);
    const occupant = seats.find((s) => s !== mover && s.team === team && s.position === position);
    if (occupant) this.placeSeat(lobby, occupant, mover.team, mover.position);
    this.placeSeat(lobby, mover, team, position);
  }

  placeSeat(lobby, seat, team, position) {
    if (seat.member) Object.assign(seat.member, { team, position });
    else Object.assign(lobby, { hostTeam: team, hostPosition: position });
  }

  /** Splits the players into two sides of near-equal rank weight (unranked players weigh nothing). */
  balance(lobby) {
    const seats = this.lanSeats(lobby);
    const score = (seat) => {
      const user = this.store.user(seat.member ? seat.member.userId : lobby.hostId);
      return rankScore(user.rank, user.rankTier) ?? 0;
    };
    const bySide = { RADIANT: [], DIRE: [] };
    const weight = { RADIANT: 0, DIRE: 0 };
    const cap = Math.min(TEAM_SEATS, Math.ceil(seats.length / 2));
    for (const seat of [...seats].sort((a, b) => score(b) - score(a))) {
      const [team] = TEAMS.filter((t) => bySide[t].length < cap).sort((a, b) => weight[a] - weight[b]);
      bySide[team].push(seat);
      weight[team] += score(seat);
    }
    for (const team of TEAMS) {
      // Players who stay on their side keep their position; the others take the free ones in order.
      const taken = new Set();
      const stays = bySide[team].filter((s) => {
        if (s.team !== team || taken.has(s.position)) return false;
        taken.add(s.position);
        return true;
      });
      for (const seat of bySide[team].filter((s) => !stays.includes(s))) {
        const position = POSITIONS.find((p) => !taken.has(p));
        taken.add(position);
        this.placeSeat(lobby, seat, team, position);
      }
    }
  }

  // ---- lists ----

  /** The host's round-trip time to the relay: the real host's last report, else the stand-in host's, else null. */
  hostPing(lobby) {
    if (lobby.kind !== 'LAN' || !this.store.flags.lanNetwork || !isOpen(lobby)) return null;
    const link = this.relay.memberRtt(lobby.id, HOST_OCTET);
    return link ? link.rtt : lobby.hostRtt;
  }

  /**
   * Quick play: the user's own lobby when there is one, else the best open LAN lobby with room: by ping to its host
   * when a ping is given, else the same provider first; then the fuller one.
   */
  quickMatch(userId, { isp, ping }) {
    if (isp !== null && !PROVIDERS.includes(isp)) throw new HttpError(400, TEXT_BAD_ACTION);
    if (ping !== null && !(Number.isFinite(ping) && ping >= 0 && ping <= MAX_QUICK_PING_MS)) throw new HttpError(400, TEXT_BAD_ACTION);
    this.expireDue();
    const own = this.otherActiveLobby(userId, null);
    if (own) return { lobbyId: own.id, alreadyInParty: true };
    const candidates = [...this.store.lobbies.values()].filter((l) =>
      l.kind === 'LAN' && l.status === 'ACTIVE' && l.autoAccept && l.hostId !== userId &&
      !['DECLINED', 'REMOVED'].includes(this.recordOf(l, userId)?.status));
    const rank = (l) => {
      if (ping) return (this.hostPing(l) ?? UNKNOWN_PING_MS) + ping;
      return isp && l.isp === isp ? 0 : 1;
    };
    candidates.sort((a, b) => rank(a) - rank(b) || this.memberCount(b) - this.memberCount(a));
    return { lobbyId: candidates[0]?.id ?? null, alreadyInParty: false };
  }
}
