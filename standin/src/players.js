// Player search, profiles with their game statistics, the statistics refresh, blocking, commends and reports.
import { HttpError } from './http.js';
import { RANKS, POSITIONS, steamOf } from './demo-people.js';
import { allHeroes, heroArt, heroImg } from './heroes.js';
import { TEXT_NOT_A_FORM, readMultipart, sniffType } from './multipart.js';
import { hashOf, seededInt } from './seeded.js';
import { TEXT_PLAYER_GONE } from './social.js';

export const PAGE_SIZE = 12;
export const MAX_QUERY_CHARS = 100;
export const RECENT_MATCHES = 20;
export const COMMENDS_PER_DAY = 3;
export const COMMEND_WINDOW_MS = 7 * 24 * 3600 * 1000;
export const REPORT_MATCHES = 10;
export const MAX_REPORT_DESCRIPTION = 1000;
export const MAX_EVIDENCE_FILES = 4;
export const MAX_EVIDENCE_PICTURE_BYTES = 5 * 1024 * 1024;
export const MAX_EVIDENCE_VIDEO_BYTES = 30 * 1024 * 1024;
const MAX_REPORT_BODY_BYTES = 3 * MAX_EVIDENCE_PICTURE_BYTES + MAX_EVIDENCE_VIDEO_BYTES + 256 * 1024;
const MAX_REPORTS_KEPT = 1000;
const PICTURE_TYPES = ['image/jpeg', 'image/png', 'image/webp'];
const VIDEO_TYPES = ['video/mp4', 'video/webm', 'video/quicktime'];
const HOUR = 3600 * 1000;
const DAY = 24 * HOUR;

export const COMMEND_TYPES = ['FRIENDLY', 'FORGIVING', 'TEACHING', 'LEADERSHIP'];
export const REPORT_REASONS = [
  'GRIEFING', 'INTENTIONAL_FEEDING', 'ABILITY_ABUSE', 'AFK_ABANDON', 'SMURFING', 'CHEATING', 'ACCOUNT_BOOSTING',
  'COMMUNICATION_ABUSE', 'CHAT_VOICE_SPAM', 'HATE_SPEECH',
];

export const TEXT_BAD_FILTER = 'فیلتر جستجو نامعتبره.';
export const TEXT_NOT_SYNCABLE = 'این بازیکن هنوز استیمش رو وصل نکرده.';
export const TEXT_BLOCK_SELF = 'نمیتونی خودت رو مسدود کنی.';
export const TEXT_COMMEND_SELF = 'به خودت نمیتونی کامند بدی.';
export const TEXT_COMMENDS_USED = 'امروز همهٔ کامندهات رو دادی؛ فردا دوباره میتونی.';
export const TEXT_COMMEND_TYPE = 'نوع کامند نامعتبره.';
export const TEXT_COMMEND_MATCH = 'فقط برای مچی که توش همتیمی بودید میشه کامند داد.';
export const TEXT_COMMEND_TWICE = 'برای این مچ قبلاً به این بازیکن کامند دادی.';
export const TEXT_NO_STATS = 'آمار دوتای این بازیکن هنوز گرفته نشده؛ مچ مشترکی پیدا نمیشه.';
export const TEXT_REPORT_SELF = 'نمیتونی خودت رو گزارش کنی.';
export const TEXT_REPORT_REASON = 'دلیل گزارش رو انتخاب کن.';
export const TEXT_REPORT_MATCH = 'فقط مچی رو میشه گزارش کرد که هر دو توش بودید.';
export const TEXT_REPORT_DESCRIPTION = 'بنویس چی شد.';
export const TEXT_REPORT_DESCRIPTION_LONG = 'توضیح گزارش حداکثر ۱۰۰۰ حرف میتونه باشه.';
export const TEXT_REPORT_TWICE = 'این مچ رو قبلاً برای این بازیکن گزارش کردی.';
export const TEXT_EVIDENCE_TYPE = 'فقط عکس (jpg/png/webp) یا ویدیو (mp4/webm/mov).';
export const TEXT_EVIDENCE_VIDEO_SIZE = 'ویدیو حداکثر ۳۰ مگابایت.';
export const TEXT_EVIDENCE_PICTURE_SIZE = 'هر عکس حداکثر ۵ مگابایت.';
export const TEXT_EVIDENCE_ONE_VIDEO = 'فقط یک ویدیو میتونی بفرستی.';
export const TEXT_EVIDENCE_COUNT = 'حداکثر ۴ فایل.';

const BIOS = [
  'شبها آنلاینم، دنبال پارتی ثابت.',
  'فقط رنکد، با ویس.',
  'آروم بازی میکنم، فحش نمیدم.',
  '',
  'دنبال تیم برای تورنمنت.',
];

/** Why the evidence files of a report are refused, or null: the same rules and texts as the report form's. */
export function evidenceRefusal(files) {
  let videos = 0;
  for (const file of files) {
    const picture = PICTURE_TYPES.includes(file.type);
    const video = VIDEO_TYPES.includes(file.type);
    const sniffed = sniffType(file.head);
    if ((!picture && !video) || (picture ? sniffed !== file.type : sniffed !== 'video')) return TEXT_EVIDENCE_TYPE;
    if (video && (file.tooLarge || file.size > MAX_EVIDENCE_VIDEO_BYTES)) return TEXT_EVIDENCE_VIDEO_SIZE;
    if (picture && file.size > MAX_EVIDENCE_PICTURE_BYTES) return TEXT_EVIDENCE_PICTURE_SIZE;
    if (video && ++videos > 1) return TEXT_EVIDENCE_ONE_VIDEO;
  }
  return files.length > MAX_EVIDENCE_FILES ? TEXT_EVIDENCE_COUNT : null;
}

/** The user's recent matches, newest first; stale statistics are the ones of two weeks ago. */
function matchesOf(userId, { stale, fetchedAt, extra }) {
  const heroes = allHeroes();
  const favourites = [0, 1, 2, 3, 4, 5].map((k) => heroes[seededInt(`fav:${userId}:${k}`, 0, heroes.length - 1)]);
  const start = fetchedAt - (stale ? 14 * DAY : 2 * HOUR);
  const matches = [];
  for (let i = 0; i < RECENT_MATCHES; i++) {
    const n = RECENT_MATCHES + extra - i; // counts up as matches get newer
    const key = `m:${userId}:${n}`;
    const hero = favourites[Math.min(5, seededInt(`${key}:h`, 0, 8))];
    matches.push({
      matchId: 7800000000 + (hashOf(key) % 100000000),
      heroName: hero.name,
      heroImg: heroImg(hero),
      win: seededInt(`${key}:w`, 0, 99) < 52 + (userId % 7),
      duration: seededInt(`${key}:d`, 1320, 3480),
      startAt: new Date(start - i * seededInt(`${key}:gap`, 3, 9) * HOUR).toISOString(),
      kills: seededInt(`${key}:k`, 0, 18),
      deaths: seededInt(`${key}:de`, 0, 12),
      assists: seededInt(`${key}:a`, 0, 25),
      hero,
    });
  }
  return matches;
}

export class Players {
  constructor(store, social) {
    this.store = store;
    this.social = social;
    store.onReset(() => this.seed());
  }

  seed() {
    this.now = () => this.store.clock.now();
    this.extras = new Map();
    this.reports = [];
    this.nextReportId = 1;
    this.commendsGiven = [];
    const now = this.now();
    for (const u of this.store.users.values()) {
      const steam = steamOf(u.id);
      this.extras.set(u.id, {
        bio: BIOS[u.id % BIOS.length],
        behaviorScore: seededInt(`behavior:${u.id}`, 3500, 11800),
        communicationScore: seededInt(`communication:${u.id}`, 4000, 11900),
        teammatesFound: seededInt(`found:${u.id}`, 0, 60),
        commends: seededInt(`commends:${u.id}`, 0, 120),
        steam,
        stats: steam.kind === 'linked' || steam.kind === 'stale' ? { stale: steam.kind === 'stale', fetchedAt: now, extra: 0 } : null,
      });
    }
  }

  extraOf(userId) {
    return this.extras.get(userId);
  }

  dotaStats(userId) {
    const stats = this.extraOf(userId).stats;
    if (!stats) return null;
    const matches = matchesOf(userId, stats);
    const wins = seededInt(`wins:${userId}`, 300, 2400) + matches.filter((m) => m.win).length;
    const losses = seededInt(`losses:${userId}`, 300, 2300) + matches.filter((m) => !m.win).length;
    const byHero = new Map();
    for (const m of matches) {
      const entry = byHero.get(m.hero.id) ?? { hero: m.hero, games: 0, wins: 0 };
      entry.games += 1;
      if (m.win) entry.wins += 1;
      byHero.set(m.hero.id, entry);
    }
    return {
      stale: stats.stale,
      wins,
      losses,
      winRate: Math.round((wins / (wins + losses)) * 100),
      heroesPlayed: [...byHero.values()]
        .sort((a, b) => b.games - a.games || a.hero.id - b.hero.id)
        .map(({ hero, games, wins: w }) => ({
          heroId: hero.id,
          heroName: hero.name,
          heroImg: heroImg(hero),
          heroCrop: heroArt(hero),
          games,
          winRate: Math.round((w / games) * 100),
        })),
      matches: matches.map(({ hero: _hero, ...m }) => m),
    };
  }

  summary(viewerId, user) {
    const extra = this.extraOf(user.id);
    const view = {
      id: user.id,
      displayName: user.displayName,
      avatarUrl: user.avatarUrl,
      rank: user.rank,
      mainPosition: user.mainPosition,
      online: user.online,
      verified: user.verified,
      isSelf: user.id === viewerId,
      behaviorScore: extra.behaviorScore,
    };
    if (user.id !== viewerId) view.friend = this.social.friendLink(viewerId, user.id);
    return view;
  }

  search(viewerId, params) {
    const page = Number(params.get('page') ?? '1');
    const query = (params.get('query') ?? '').trim().toLowerCase();
    const rank = params.get('rank');
    const position = params.get('position');
    if (!Number.isSafeInteger(page) || page < 1 || [...query].length > MAX_QUERY_CHARS) throw new HttpError(400, TEXT_BAD_FILTER);
    if ((rank !== null && !RANKS.includes(rank)) || (position !== null && !POSITIONS.includes(position))) {
      throw new HttpError(400, TEXT_BAD_FILTER);
    }
    const online = params.get('online') === '1';
    const found = [...this.store.users.values()]
      .filter((u) => !u.onboardingStep && !this.social.hasBlocked(u.id, viewerId))
      .filter((u) => !query || u.displayName.toLowerCase().includes(query))
      .filter((u) => (!rank || u.rank === rank) && (!position || u.mainPosition === position) && (!online || u.online))
      .sort((a, b) => Number(b.online) - Number(a.online) || RANKS.indexOf(b.rank) - RANKS.indexOf(a.rank) || a.id - b.id);
    return {
      players: found.slice((page - 1) * PAGE_SIZE, page * PAGE_SIZE).map((u) => this.summary(viewerId, u)),
      pageCount: Math.ceil(found.length / PAGE_SIZE),
      total: found.length,
    };
  }

  userOr404(id) {
    const user = this.store.user(id);
    if (!user) throw new HttpError(404, TEXT_PLAYER_GONE);
    return user;
  }

  profile(viewerId, id) {
    const user = this.userOr404(id);
    const extra = this.extraOf(id);
    return {
      id: user.id,
      displayName: user.displayName,
      avatarUrl: user.avatarUrl,
      rank: user.rank,
      rankVerification: user.verified ? 'VERIFIED' : 'UNVERIFIED',
      mainPosition: user.mainPosition,
      isSelf: id === viewerId,
      online: user.online,
      bio: extra.bio,
      friend: this.social.friendLink(viewerId, id),
      blockedByMe: this.social.hasBlocked(viewerId, id),
      syncable: extra.steam.kind !== 'none',
      steamProfileUrl: extra.steam.url,
      dotaStats: this.dotaStats(id),
      stats: { teammatesFound: extra.teammatesFound },
      commends: { total: extra.commends },
      behaviorScore: extra.behaviorScore,
      communicationScore: extra.communicationScore,
    };
  }

  /** Fetches fresh statistics: a stale player's matches move to today, a fresh one's gain the match just played. */
  sync(id) {
    this.userOr404(id);
    const extra = this.extraOf(id);
    if (extra.steam.kind === 'none') throw new HttpError(409, TEXT_NOT_SYNCABLE);
    const was = extra.stats;
    extra.stats = { stale: false, fetchedAt: this.now(), extra: was && !was.stale ? was.extra + 1 : 0 };
    return { dotaStats: this.dotaStats(id) };
  }

  /** The target's recent matches as choices for the viewer; whether both played, and on one side, is seeded per pair. */
  sharedMatches(viewerId, targetId, sinceMs = null) {
    const stats = this.dotaStats(targetId);
    if (!stats) return null;
    const pair = viewerId < targetId ? `${viewerId}:${targetId}` : `${targetId}:${viewerId}`;
    return stats.matches
      .filter((m) => sinceMs === null || Date.parse(m.startAt) >= sinceMs)
      .slice(0, REPORT_MATCHES)
      .map((m, i) => {
        // The first three are always shared: same side twice, then opposite sides.
        const roll = i < 3 ? [0, 0, 1][i] : hashOf(`${pair}:${m.matchId}`) % 4;
        return {
          matchId: m.matchId,
          heroName: m.heroName,
          heroIcon: m.heroImg,
          win: m.win,
          duration: m.duration,
          startAt: m.startAt,
          together: roll < 2,
          sameTeam: roll === 0,
        };
      });
  }

  commendsToday(viewerId) {
    const day = new Date(this.now()).toISOString().slice(0, 10);
    return this.commendsGiven.filter((c) => c.fromId === viewerId && c.day === day).length;
  }

  commendOptions(viewerId, id) {
    this.userOr404(id);
    const remainingToday = Math.max(0, COMMENDS_PER_DAY - this.commendsToday(viewerId));
    const matches = this.sharedMatches(viewerId, id, this.now() - COMMEND_WINDOW_MS);
    let blockedReason = null;
    if (id === viewerId) blockedReason = TEXT_COMMEND_SELF;
    else if (remainingToday === 0) blockedReason = TEXT_COMMENDS_USED;
    return { matches: matches ?? [], remainingToday, blockedReason, notice: matches ? null : TEXT_NO_STATS };
  }

  commend(viewerId, id, body) {
    this.userOr404(id);
    if (id === viewerId) throw new HttpError(400, TEXT_COMMEND_SELF);
    if (!COMMEND_TYPES.includes(body?.type)) throw new HttpError(400, TEXT_COMMEND_TYPE);
    if (this.commendsToday(viewerId) >= COMMENDS_PER_DAY) throw new HttpError(429, TEXT_COMMENDS_USED);
    const match = (this.sharedMatches(viewerId, id, this.now() - COMMEND_WINDOW_MS) ?? []).find((m) => m.matchId === body?.matchId);
    if (!match || !match.together || !match.sameTeam) throw new HttpError(400, TEXT_COMMEND_MATCH);
    if (this.commendsGiven.some((c) => c.fromId === viewerId && c.toId === id && c.matchId === match.matchId)) {
      throw new HttpError(409, TEXT_COMMEND_TWICE);
    }
    this.commendsGiven.push({ fromId: viewerId, toId: id, matchId: match.matchId, type: body.type, day: new Date(this.now()).toISOString().slice(0, 10) });
    this.extraOf(id).commends += 1;
    return null;
  }

  reportMatches(viewerId, id) {
    this.userOr404(id);
    const matches = this.sharedMatches(viewerId, id);
    return { matches: matches ?? [], notice: matches ? null : TEXT_NO_STATS };
  }

  /** Checks a report's form and keeps it (files only by name, type and size). */
  report(viewerId, { fields, files, tooManyFiles }) {
    const targetId = /^\d{1,15}$/.test(fields.reportedUserId ?? '') ? Number(fields.reportedUserId) : 0;
    this.userOr404(targetId);
    if (targetId === viewerId) throw new HttpError(400, TEXT_REPORT_SELF);
    if (!REPORT_REASONS.includes(fields.reasonCode)) throw new HttpError(400, TEXT_REPORT_REASON);
    const matchId = Number(fields.matchId);
    const match = (this.sharedMatches(viewerId, targetId) ?? []).find((m) => m.matchId === matchId);
    if (!match || !match.together) throw new HttpError(400, TEXT_REPORT_MATCH);
    const description = (fields.description ?? '').trim();
    if (!description) throw new HttpError(400, TEXT_REPORT_DESCRIPTION);
    if ([...description].length > MAX_REPORT_DESCRIPTION) throw new HttpError(400, TEXT_REPORT_DESCRIPTION_LONG);
    if (files.some((f) => f.field !== 'files')) throw new HttpError(400, TEXT_NOT_A_FORM);
    const refusal = evidenceRefusal(files) ?? (tooManyFiles ? TEXT_EVIDENCE_COUNT : null);
    if (refusal) throw new HttpError(400, refusal);
    if (this.reports.some((r) => r.fromId === viewerId && r.targetId === targetId && r.matchId === matchId)) {
      throw new HttpError(409, TEXT_REPORT_TWICE);
    }
    if (this.reports.length >= MAX_REPORTS_KEPT) this.reports.shift();
    const report = {
      id: this.nextReportId++,
      fromId: viewerId,
      targetId,
      reasonCode: fields.reasonCode,
      matchId,
      description,
      files: files.map((f) => ({ name: f.name, type: f.type, size: f.size })),
    };
    this.reports.push(report);
    return { reportId: report.id };
  }
}

function targetOf(store, params) {
  if (!store.user(params.id)) throw new HttpError(404, TEXT_PLAYER_GONE);
  return params.id;
}

export function registerPlayers(router, state) {
  const { store, social } = state;
  const players = new Players(store, social);
  state.players = players;

  router.add('GET', '/api/players', async ({ userId, url }) => players.search(userId, url.searchParams));
  router.add('GET', '/api/users/:id', async ({ userId, params }) => players.profile(userId, params.id));
  router.add('POST', '/api/users/:id/sync', async ({ params }) => players.sync(params.id));

  router.add('POST', '/api/users/:id/block', async ({ userId, params }) => {
    const id = targetOf(store, params);
    if (id === userId) throw new HttpError(400, TEXT_BLOCK_SELF);
    social.block(userId, id);
    return null;
  });
  router.add('DELETE', '/api/users/:id/block', async ({ userId, params }) => {
    social.unblock(userId, targetOf(store, params));
    return null;
  });

  router.add('GET', '/api/users/:id/commend', async ({ userId, params }) => players.commendOptions(userId, params.id));
  router.add('POST', '/api/users/:id/commend', async ({ userId, params, body }) => players.commend(userId, params.id, body));
  router.add('GET', '/api/users/:id/report-matches', async ({ userId, params }) => players.reportMatches(userId, params.id));

  router.add('POST', '/api/reports', async ({ userId, req, logEntry }) => {
    const form = await readMultipart(req, {
      maxBytes: MAX_REPORT_BODY_BYTES,
      maxFiles: MAX_EVIDENCE_FILES,
      maxFileBytes: MAX_EVIDENCE_VIDEO_BYTES,
      log: logEntry,
    });
    return players.report(userId, form);
  }, { upload: true });
}
