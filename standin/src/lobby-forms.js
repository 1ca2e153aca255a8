// The lobby vocabularies and the checks of the create and edit bodies, with the refusals the service answers.
import { HttpError } from './http.js';

export const POSITIONS = ['POS1', 'POS2', 'POS3', 'POS4', 'POS5'];
export const RANKS = ['UNRANKED', 'HERALD', 'GUARDIAN', 'CRUSADER', 'ARCHON', 'LEGEND', 'ANCIENT', 'DIVINE', 'IMMORTAL'];
export const REGIONS = ['EU_WEST', 'EU_EAST', 'RUSSIA', 'DUBAI'];
export const GAME_MODES = ['RANKED_ALL_PICK', 'ALL_PICK', 'TURBO', 'CAPTAINS_MODE'];
export const LAN_GAME_MODES = ['ALL_PICK', 'CAPTAINS_MODE', 'TURBO'];
export const TEAMS = ['RADIANT', 'DIRE'];
export const PROVIDERS = ['TCI', 'IRANCELL', 'MCI', 'RIGHTEL', 'SHATEL', 'ASIATECH', 'PARSONLINE', 'MOBINNET', 'HIWEB', 'OTHER'];

export const MIN_DESCRIPTION = 10;
export const MAX_DESCRIPTION = 300;
export const MAX_VOICE_LINK = 300;
export const MIN_PARTY = 2;
export const MAX_LAN_PARTY = 10;
/** Longest texts of the LAN network details, by field. */
export const LAN_TEXT_LIMITS = { lanTool: 60, lanNetwork: 120, lanPassword: 120, lanHostAddress: 120 };
/** How far ahead a lobby may be scheduled. */
export const MAX_SCHEDULE_MS = 7 * 24 * 3600 * 1000;

export const TEXT_BAD_FIELD = 'اطلاعات لابی درست نیست.';
export const TEXT_NO_REGION = 'حداقل یه سرور انتخاب کن.';
export const TEXT_NO_NEEDED = 'بگو دنبال چه پوزیشنهایی هستی.';
export const TEXT_SHORT_DESCRIPTION = 'یه توضیح کوتاه بنویس (حداقل ۱۰ حرف).';
export const TEXT_LONG_DESCRIPTION = 'توضیحات حداکثر ۳۰۰ حرف میتونه باشه.';
export const TEXT_NO_PROVIDER = 'اپراتور اینترنتت رو انتخاب کن؛ هماپراتوریها پینگ بهتری با هم دارن.';
export const TEXT_BAD_START = 'زمان شروع درست نیست.';
export const TEXT_LONG_TEXT = 'این متن خیلی بلنده.';

const PERSIAN_DIGITS = '۰۱۲۳۴۵۶۷۸۹';
export const persianDigits = (n) => String(n).replace(/\d/g, (d) => PERSIAN_DIGITS[d]);

/** "الان <n> نفر توی پارتی هستن؛ ظرفیت کمتر نمیشه." */
export const capacityText = (memberCount) => `الان ${persianDigits(memberCount)} نفر توی پارتی هستن؛ ظرفیت کمتر نمیشه.`;

function refuse(field, message = TEXT_BAD_FIELD) {
  throw new HttpError(400, message, { field });
}

function oneOf(body, field, list, message) {
  if (!list.includes(body[field])) refuse(field, message);
  return body[field];
}

function bool(body, field) {
  if (typeof body[field] !== 'boolean') refuse(field);
  return body[field];
}

function textUpTo(body, field, max) {
  if (typeof body[field] !== 'string') refuse(field);
  if (body[field].length > max) refuse(field, TEXT_LONG_TEXT);
  return body[field].trim();
}

function description(body) {
  if (typeof body.description !== 'string') refuse('description', TEXT_SHORT_DESCRIPTION);
  const text = body.description.trim();
  if (text.length < MIN_DESCRIPTION) refuse('description', TEXT_SHORT_DESCRIPTION);
  if (text.length > MAX_DESCRIPTION) refuse('description', TEXT_LONG_DESCRIPTION);
  return text;
}

/** A non-empty list of distinct codes of the vocabulary, in the vocabulary's order. */
function codeList(body, field, vocabulary, message) {
  const list = body[field];
  if (!Array.isArray(list) || list.length === 0 || list.length > vocabulary.length) refuse(field, message);
  if (!list.every((c) => vocabulary.includes(c)) || new Set(list).size !== list.length) refuse(field, message);
  return vocabulary.filter((c) => list.includes(c));
}

/** sessionType and startAt: NOW with no start, or SCHEDULED with a start in the coming week. */
function schedule(body, now) {
  if (body.sessionType === 'NOW' && body.startAt === null) return { startAt: null };
  if (body.sessionType !== 'SCHEDULED' || typeof body.startAt !== 'string') refuse('startAt', TEXT_BAD_START);
  const at = Date.parse(body.startAt);
  if (!Number.isFinite(at) || at <= now || at > now + MAX_SCHEDULE_MS) refuse('startAt', TEXT_BAD_START);
  return { startAt: new Date(at).toISOString() };
}

function voice(body, teamspeakOffered) {
  const hasVoice = bool(body, 'hasVoice');
  const teamspeak = bool(body, 'teamspeak');
  const voiceLink = textUpTo(body, 'voiceLink', MAX_VOICE_LINK);
  return { hasVoice, teamspeak: hasVoice && teamspeak && teamspeakOffered, voiceLink: hasVoice && !teamspeak ? voiceLink : '' };
}

function lanDetails(body) {
  const [tool, network, password, hostAddress] = Object.entries(LAN_TEXT_LIMITS).map(([f, max]) => textUpTo(body, f, max));
  return { tool, network, password, hostAddress };
}

function standardFields(body) {
  const hostPosition = oneOf(body, 'position', POSITIONS);
  const regions = codeList(body, 'regions', REGIONS, TEXT_NO_REGION);
  const neededPositions = codeList(body, 'neededPositions', POSITIONS, TEXT_NO_NEEDED);
  if (neededPositions.includes(hostPosition)) refuse('neededPositions', TEXT_NO_NEEDED);
  return {
    gameMode: oneOf(body, 'gameMode', GAME_MODES),
    regions,
    hostPosition,
    neededPositions,
    partySize: neededPositions.length + 1,
  };
}

function lanFields(body) {
  const partySize = body.partySize;
  if (!Number.isInteger(partySize) || partySize < MIN_PARTY || partySize > MAX_LAN_PARTY) refuse('partySize');
  return {
    gameMode: oneOf(body, 'gameMode', LAN_GAME_MODES),
    isp: oneOf(body, 'isp', PROVIDERS, TEXT_NO_PROVIDER),
    autoAccept: bool(body, 'autoAccept'),
    partySize,
    lan: lanDetails(body),
  };
}

/**
 * The lobby fields of a create body (standard or LAN), checked. `teamspeakOffered` is the service's TeamSpeak switch.
 * Refusals are 400 envelopes whose data names the field.
 */
export function createFields(body, { now, teamspeakOffered }) {
  if (!body || typeof body !== 'object' || Array.isArray(body)) refuse('kind');
  const kind = oneOf(body, 'kind', ['STANDARD', 'LAN']);
  const common = {
    kind,
    rank: oneOf(body, 'rank', RANKS),
    description: description(body),
    ...voice(body, teamspeakOffered),
    ...schedule(body, now),
  };
  if (kind === 'STANDARD') return { ...common, ...standardFields(body) };
  return {
    ...common,
    ...lanFields(body),
    hostTeam: oneOf(body, 'hostTeam', TEAMS),
    hostPosition: oneOf(body, 'position', POSITIONS),
  };
}

/**
 * The changes of an edit body for a lobby of the kind, checked; the start keys only when the body has them.
 * `memberCount` (host included) bounds the capacity.
 */
export function editFields(body, kind, { now, teamspeakOffered, memberCount }) {
  if (!body || typeof body !== 'object' || Array.isArray(body)) refuse('description');
  const changes = { description: description(body), ...voice(body, teamspeakOffered) };
  if ('sessionType' in body || 'startAt' in body) Object.assign(changes, schedule(body, now));
  if (kind === 'STANDARD') {
    const fields = standardFields(body);
    if (fields.neededPositions.length < memberCount - 1) refuse('neededPositions', capacityText(memberCount));
    return { ...changes, ...fields };
  }
  const fields = lanFields(body);
  if (fields.partySize < memberCount) refuse('partySize', capacityText(memberCount));
  return { ...changes, ...fields };
}
