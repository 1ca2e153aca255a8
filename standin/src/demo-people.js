// The demo world's people beyond the three demo accounts, and who of them are friends, asked, blocked and talking.
// Accounts 1 آرش, 2 نیلوفر and 3 کاوه are the store's own; the players here start at id 4 and answer messages.
import { seededInt } from './seeded.js';

const RANKS = ['HERALD', 'GUARDIAN', 'CRUSADER', 'ARCHON', 'LEGEND', 'ANCIENT', 'DIVINE', 'IMMORTAL'];
const POSITIONS = ['POS1', 'POS2', 'POS3', 'POS4', 'POS5'];

// displayName, rank, main position (null = none), online, Steam (linked, stale, unfetched, none, or a link that
// is not the platform's: "insecure" or "lookalike"), has an avatar picture.
const PLAYERS = [
  ['سینا', 'DIVINE', 'POS1', true, 'linked', true],
  ['مهسا', 'LEGEND', 'POS4', false, 'stale', true],
  ['پارسا', 'ANCIENT', 'POS2', true, 'linked', false],
  ['رها', 'ARCHON', 'POS5', false, 'none', true],
  ['امیر', 'CRUSADER', 'POS3', true, 'linked', false],
  ['یاسمن', 'IMMORTAL', 'POS2', true, 'linked', true],
  ['بردیا', 'GUARDIAN', 'POS1', false, 'unfetched', false],
  ['نگار', 'LEGEND', 'POS5', true, 'linked', true],
  ['کیان', 'HERALD', null, false, 'none', false],
  ['ترانه', 'ANCIENT', 'POS4', true, 'stale', true],
  ['رضا', 'DIVINE', 'POS3', false, 'linked', false],
  ['سارا', 'ARCHON', 'POS1', true, 'linked', true],
  ['آرمان', 'LEGEND', 'POS2', false, 'insecure', false],
  ['الناز', 'CRUSADER', 'POS5', true, 'linked', true],
  ['مانی', 'IMMORTAL', 'POS1', true, 'stale', false],
  ['شیوا', 'GUARDIAN', 'POS4', false, 'linked', true],
  ['هومن', 'ANCIENT', 'POS3', true, 'lookalike', false],
  ['پریا', 'ARCHON', 'POS5', false, 'none', true],
  ['دانیال', 'DIVINE', 'POS2', true, 'linked', false],
  ['مریم', 'HERALD', 'POS4', true, 'linked', true],
  ['سامان', 'LEGEND', 'POS1', false, 'linked', false],
  ['لیلا', 'CRUSADER', null, true, 'unfetched', true],
  ['فرهاد', 'ANCIENT', 'POS5', false, 'linked', false],
  ['آیدا', 'ARCHON', 'POS3', true, 'linked', true],
  ['بهراد', 'GUARDIAN', 'POS2', true, 'stale', false],
  ['ستاره', 'DIVINE', 'POS4', false, 'linked', true],
  ['نیما', 'LEGEND', 'POS3', true, 'none', false],
  ['هستی', 'IMMORTAL', 'POS5', false, 'linked', true],
  ['NightStalker', 'ANCIENT', 'POS1', true, 'linked', false],
  ['Pudge-Main', 'CRUSADER', 'POS4', false, 'linked', false],
  ['ماهان', 'ARCHON', 'POS2', true, 'linked', true],
  ['درسا', 'HERALD', 'POS5', false, 'none', false],
  ['پویا', 'LEGEND', 'POS1', true, 'linked', true],
];

export const FIRST_DEMO_PLAYER_ID = 4;

/** The demo players as store users. */
export function demoPlayerUsers() {
  return PLAYERS.map(([displayName, rank, mainPosition, online, , picture], i) => {
    const id = FIRST_DEMO_PLAYER_ID + i;
    return {
      id,
      displayName,
      rank,
      rankTier: seededInt(`tier:${id}`, 1, 5),
      mainPosition,
      email: null,
      avatarUrl: picture ? `/media/avatars/${id}.svg` : null,
      onboardingStep: null,
      phone: null,
      online,
      verified: seededInt(`verified:${id}`, 0, 3) > 0,
    };
  });
}

/** Steam linkage of a user: {kind, url} where kind is linked, stale, unfetched or none. */
export function steamOf(userId) {
  const kind = userId < FIRST_DEMO_PLAYER_ID ? 'linked' : PLAYERS[userId - FIRST_DEMO_PLAYER_ID]?.[4] ?? 'none';
  const account = 76561198000000000n + BigInt(seededInt(`steam:${userId}`, 10000000, 99999999));
  switch (kind) {
    case 'none':
      return { kind, url: null };
    case 'insecure':
      return { kind: 'linked', url: `http://steamcommunity.com/profiles/${account}` };
    case 'lookalike':
      return { kind: 'linked', url: `https://steamcommunity.com.example.net/profiles/${account}` };
    default:
      return { kind, url: `https://steamcommunity.com/profiles/${account}` };
  }
}

/** Friendships, pending requests [from, to], blocks [blocker, blocked] and conversations of the demo world. */
export const SOCIAL_SEED = {
  friendships: [
    [1, 2], [1, 3], [1, 4], [1, 5], [1, 6], [1, 11], [1, 22],
    [2, 3], [2, 15], [2, 9],
    [3, 7], [3, 14],
  ],
  requests: [
    [8, 1], [12, 1], [1, 13],
    [16, 2], [2, 18],
    [19, 3],
  ],
  blocks: [[1, 17]],
  // [a, b, [[sender, text, minutes ago], …], minutes since a and b last read]
  conversations: [
    [1, 3, [[1, 'سلام کاوه، دیروز بازی خوبی بود.', 300], [3, 'آره، اون کامبک آخرش عالی بود.', 290], [3, 'امشب بازی هست؟', 60]], [61, 59]],
    [1, 2, [[2, 'لابی LAN رو ساختی؟', 180], [1, 'آره، بیا تو ۱۰۱.', 170]], [170, 168]],
    [1, 4, [[4, 'سلام! پوز ۱ بازی میکنی؟', 45], [1, 'بیشتر میدم، ولی کری هم بلدم.', 40], [4, 'پس امشب یه رنکد بزنیم', 20]], [25, 19]],
    [1, 17, [[17, 'کجا رفتی وسط بازی؟', 2000], [1, 'دیگه با هم بازی نمیکنیم.', 1990]], [1990, 1995]],
    [2, 15, [[15, 'سلام نیلوفر، ساپورت میخوای؟', 90]], [null, 90]],
    [3, 14, [[3, 'فردا ساعت ۹ آنلاینی؟', 600], [14, 'آره حتماً', 590]], [590, 591]],
  ],
};

export const DEMO_REPLIES = [
  'سلام! آره، یه ساعت دیگه آنلاین میشم.',
  'حله، لابی بزن دعوتم کن.',
  'امشب نمیتونم، فردا چطوره؟',
  'باشه، من ساپورت میدم.',
  'گیجی؟ 😄 بیا دیسکورد.',
  'الان تو بازیم، بعدش پیام میدم.',
];

export { RANKS, POSITIONS };
