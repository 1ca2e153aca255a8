// The demo lobby world: the players who host and fill the lobbies, and the lobbies themselves, in every membership
// state the signed-in demo accounts can have. Every time is relative to the moment of the reset, so expiry and
// "created … ago" look right whenever the stand-in starts.
import { randomBytes } from 'node:crypto';

const MINUTE = 60 * 1000;
const HOUR = 60 * MINUTE;

/** Players who only live in the lobby world. Ids start at 51 to stay clear of the demo players the social world adds (4 to 36). */
export const WORLD_USERS = [
  { id: 51, displayName: 'سارا', rank: 'CRUSADER', rankTier: 4, mainPosition: 'POS4' },
  { id: 52, displayName: 'مهدی', rank: 'DIVINE', rankTier: 2, mainPosition: 'POS1' },
  { id: 53, displayName: 'پریا', rank: 'LEGEND', rankTier: 5, mainPosition: 'POS5' },
  { id: 54, displayName: 'رضا', rank: 'ANCIENT', rankTier: 3, mainPosition: 'POS2' },
  { id: 55, displayName: 'امید', rank: 'GUARDIAN', rankTier: 2, mainPosition: 'POS1' },
  { id: 56, displayName: 'الناز', rank: 'ARCHON', rankTier: 1, mainPosition: 'POS4' },
  { id: 57, displayName: 'بهراد', rank: 'IMMORTAL', rankTier: 1, mainPosition: 'POS3' },
  { id: 58, displayName: 'یاسمن', rank: 'HERALD', rankTier: 5, mainPosition: 'POS4' },
  { id: 59, displayName: 'کیان', rank: 'LEGEND', rankTier: 1, mainPosition: 'POS2' },
  { id: 60, displayName: 'مینا', rank: 'ANCIENT', rankTier: 5, mainPosition: 'POS3' },
  { id: 61, displayName: 'آرمان', rank: 'CRUSADER', rankTier: 2, mainPosition: 'POS1' },
  { id: 62, displayName: 'نگار', rank: 'ARCHON', rankTier: 3, mainPosition: 'POS5' },
  { id: 63, displayName: 'پویا', rank: 'DIVINE', rankTier: 4, mainPosition: 'POS2' },
  { id: 64, displayName: 'شیما', rank: 'UNRANKED', rankTier: null, mainPosition: null },
  { id: 65, displayName: 'حمید', rank: 'LEGEND', rankTier: 2, mainPosition: 'POS5' },
  { id: 66, displayName: 'ترانه', rank: 'ARCHON', rankTier: 4, mainPosition: 'POS5' },
].map((u) => ({ avatarUrl: null, onboardingStep: null, email: null, phone: null, online: u.id % 3 !== 0, verified: u.id % 2 === 1, ...u }));

/** The ids of players that answer in lobby chats; the accounts people sign in with never speak by themselves. */
export const ANSWERING_USERS = new Set(WORLD_USERS.map((u) => u.id));

export const STEAM_GROUP_LINK = 'https://steamcommunity.com/groups/varkolin';

/** A lobby record with every field the rules and views use; `fields` override the defaults. */
export function addLobbyRecord(store, fields) {
  const now = store.clock.now();
  return store.addLobby({
    createdAt: new Date(now).toISOString(),
    expiresAt: new Date(now + 24 * HOUR).toISOString(),
    hostTeam: null,
    neededPositions: [],
    regions: [],
    location: null,
    isp: null,
    autoAccept: false,
    hasVoice: false,
    teamspeak: false,
    voiceLink: null,
    voicePassword: randomBytes(6).toString('base64url'),
    description: '',
    lan: null,
    allReadyAt: null,
    messages: [],
    hostRtt: null,
    ...fields,
  });
}

/** Adds a chat message (senderId null for a system line); a new one (no `at`) gets a strictly increasing stamp. */
export function addLobbyMessage(store, lobby, { senderId = null, body, at }) {
  const createdAt = at === undefined ? store.clock.stamp() : new Date(at).toISOString();
  const message = { id: store.nextMessageId++, senderId, body, createdAt, system: senderId === null };
  lobby.messages.push(message);
  return message;
}

const lanDetails = (id, extra = {}) => ({ tool: 'VARKOLIN', network: `varkolin-${id}`, password: '', hostAddress: '10.77.0.1', ...extra });

/** Fills the store with the demo world; called by the store's reset after its users exist. */
export function seedLobbyWorld(store) {
  const now = store.clock.now();
  const ago = (minutes) => new Date(now - minutes * MINUTE).toISOString();
  const ahead = (minutes) => new Date(now + minutes * MINUTE).toISOString();
  for (const u of WORLD_USERS) if (!store.users.has(u.id)) store.users.set(u.id, { ...u });
  const member = (lobby, userId, status, position = null, team = null) =>
    store.addMember(lobby, { userId, status, position, team });
  const say = (lobby, senderId, body, minutesAgo) => addLobbyMessage(store, lobby, { senderId, body, at: now - minutesAgo * MINUTE });

  // آرش (1) hosts a private LAN lobby that ends within the hour: نیلوفر (2) plays in it, one request waits, one
  // invitation is out. The stand-in plays its host on the relay whenever آرش is not connected.
  const l101 = addLobbyRecord(store, {
    id: 101, kind: 'LAN', hostId: 1, rank: 'LEGEND', hostPosition: 'POS2', hostTeam: 'RADIANT',
    gameMode: 'ALL_PICK', location: 'تهران', isp: 'TCI', autoAccept: false, partySize: 10,
    hasVoice: true, teamspeak: true, description: 'لابی LAN آزمایشی؛ بیا با هم بازی کنیم.',
    createdAt: ago(95), expiresAt: ahead(50), lan: lanDetails(101, { password: 'dota-101' }),
  });
  member(l101, 2, 'ACCEPTED', 'POS5', 'RADIANT');
  member(l101, 56, 'PENDING');
  member(l101, 57, 'INVITED');
  say(l101, 1, 'سلام بچهها، ساعت ۱۰ شروع میکنیم.', 80);
  say(l101, 2, 'من هستم 👋', 78);
  say(l101, 2, 'پینگم تا شبکه خوبه، منتظرتونم.', 40);

  // A standard lobby with room for three; آرش's request for carry waits.
  const l102 = addLobbyRecord(store, {
    id: 102, kind: 'STANDARD', hostId: 52, rank: 'DIVINE', hostPosition: 'POS3',
    neededPositions: ['POS1', 'POS4', 'POS5'], partySize: 4, gameMode: 'RANKED_ALL_PICK', regions: ['EU_WEST', 'DUBAI'],
    hasVoice: true, voiceLink: STEAM_GROUP_LINK, description: 'رنکد شبانه، آروم و بیحاشیه.', createdAt: ago(30),
  });
  member(l102, 1, 'PENDING', 'POS1');
  member(l102, 58, 'ACCEPTED', 'POS4');
  member(l102, 51, 'PENDING', 'POS5');
  say(l102, null, `ویس این پارتی توی گروه استیم وارکولینه: ${STEAM_GROUP_LINK}`, 30);
  say(l102, 52, 'یه کری خوب میخوایم، بقیه اوکیه.', 20);

  // کاوه (3) hosts a LAN lobby nobody has joined yet.
  addLobbyRecord(store, {
    id: 103, kind: 'LAN', hostId: 3, rank: 'ARCHON', hostPosition: 'POS3', hostTeam: 'DIRE', gameMode: 'TURBO',
    location: 'اصفهان', isp: 'IRANCELL', partySize: 6, description: 'توربو، هر کی اومد.', createdAt: ago(12),
    lan: lanDetails(103),
  });

  // An open LAN lobby (quick play finds it); آرش is invited.
  const l104 = addLobbyRecord(store, {
    id: 104, kind: 'LAN', hostId: 53, rank: 'LEGEND', hostPosition: 'POS5', hostTeam: 'DIRE', gameMode: 'ALL_PICK',
    location: 'تهران', isp: 'TCI', autoAccept: true, partySize: 10, hasVoice: true, voiceLink: 'https://discord.gg/varkolin-demo',
    description: 'لابی باز ۵ به ۵، هر رنکی بیاد. فقط با ویس.', createdAt: ago(22), hostRtt: 38, lan: lanDetails(104),
  });
  member(l104, 59, 'ACCEPTED', 'POS2', 'RADIANT');
  member(l104, 55, 'ACCEPTED', 'POS1', 'DIRE');
  member(l104, 1, 'INVITED');
  say(l104, 53, 'هر کی اومد تو تیم رادیانت بشینه لطفاً.', 15);
  say(l104, 59, 'اوکی، من مید.', 14);

  // آرش asked to join and was declined; سارا (51) is invited.
  const l105 = addLobbyRecord(store, {
    id: 105, kind: 'STANDARD', hostId: 54, rank: 'ANCIENT', hostPosition: 'POS1', neededPositions: ['POS2', 'POS5'],
    partySize: 3, gameMode: 'TURBO', regions: ['EU_EAST'], description: 'توربو سریع قبل خواب.', createdAt: ago(50),
    startAt: ahead(45),
  });
  member(l105, 1, 'DECLINED', 'POS2');
  member(l105, 51, 'INVITED');

  // A full standard lobby that removed آرش.
  const l106 = addLobbyRecord(store, {
    id: 106, kind: 'STANDARD', hostId: 60, rank: 'ANCIENT', hostPosition: 'POS3', neededPositions: ['POS1', 'POS5'],
    partySize: 3, gameMode: 'ALL_PICK', regions: ['RUSSIA', 'EU_EAST'], hasVoice: true, status: 'FULL',
    description: 'تیم کامله، دنبال تمرین گروهی.', createdAt: ago(140),
  });
  member(l106, 1, 'REMOVED', 'POS1');
  member(l106, 61, 'ACCEPTED', 'POS1');
  member(l106, 62, 'ACCEPTED', 'POS5');

  // A full LAN lobby with a far host.
  const l107 = addLobbyRecord(store, {
    id: 107, kind: 'LAN', hostId: 57, rank: 'IMMORTAL', hostPosition: 'POS3', hostTeam: 'RADIANT',
    gameMode: 'CAPTAINS_MODE', location: 'مشهد', isp: 'SHATEL', autoAccept: true, partySize: 4, status: 'FULL',
    description: 'کاپیتان مود دو به دو، جدی.', createdAt: ago(65), hostRtt: 142, lan: lanDetails(107),
  });
  member(l107, 63, 'ACCEPTED', 'POS2', 'RADIANT');
  member(l107, 64, 'ACCEPTED', 'POS2', 'DIRE');
  member(l107, 65, 'ACCEPTED', 'POS3', 'DIRE');

  // An open LAN lobby on another provider, a little slower.
  addLobbyRecord(store, {
    id: 108, kind: 'LAN', hostId: 66, rank: 'ARCHON', hostPosition: 'POS5', hostTeam: 'RADIANT',
    gameMode: 'TURBO', location: 'شیراز', isp: 'MCI', autoAccept: true, partySize: 6, description: 'توربو با همراه اول، بیاین.',
    createdAt: ago(8), hostRtt: 96, lan: lanDetails(108),
  });

  // سارا's expired lobbies, one of each kind, for the previous-lobby card.
  addLobbyRecord(store, {
    id: 110, kind: 'LAN', hostId: 51, rank: 'CRUSADER', hostPosition: 'POS4', hostTeam: 'DIRE', gameMode: 'TURBO',
    location: 'کرج', isp: 'IRANCELL', autoAccept: true, partySize: 8, status: 'EXPIRED',
    description: 'توربو جمعه شب با بچههای کرج.', createdAt: ago(30 * 60), expiresAt: ago(6 * 60), lan: lanDetails(110),
  });
  addLobbyRecord(store, {
    id: 111, kind: 'STANDARD', hostId: 51, rank: 'CRUSADER', hostPosition: 'POS4', neededPositions: ['POS1', 'POS2', 'POS5'],
    partySize: 4, gameMode: 'RANKED_ALL_PICK', regions: ['EU_WEST'], status: 'EXPIRED',
    description: 'رنکد آروم، دنبال کری و مید.', createdAt: ago(50 * 60), expiresAt: ago(26 * 60),
  });
}
