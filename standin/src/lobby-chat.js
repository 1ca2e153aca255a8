// The members-only lobby chat, and the demo players who answer in it now and then.
import { HttpError } from './http.js';
import { ANSWERING_USERS, addLobbyMessage } from './lobby-world.js';

export const MAX_MESSAGE_CHARS = 1000;
/** Messages kept per lobby (the oldest go) and handed out per read. */
export const MAX_KEPT_MESSAGES = 500;
export const MAX_LISTED_MESSAGES = 200;
/** Delay of a demo answer outside test mode; tests set `lobbyAnswerMs` (0 = no answers by themselves). */
export const DEFAULT_ANSWER_MS = 4000;

export const TEXT_CHAT_MEMBERS = 'چت مخصوص اعضای لابیه.';
export const TEXT_EMPTY_MESSAGE = 'پیام خالیه.';
export const TEXT_LONG_MESSAGE = 'پیام حداکثر ۱۰۰۰ حرف میتونه باشه.';
export const TEXT_NOBODY_TO_ANSWER = 'کسی توی این لابی نیست که جواب بده.';
export const SYSTEM_SENDER_NAME = 'وارکولین';

const ANSWERS = ['👍', 'اوکی، منم هستم.', 'ده دقیقه دیگه آنلاین میشم.', 'کی بازی رو میسازه؟', 'پینگم الان خوبه، بزنیم.', 'GL HF!'];

/** The host and the accepted members, the host first. */
export function participants(lobby) {
  return [lobby.hostId, ...lobby.members.filter((m) => m.status === 'ACCEPTED').map((m) => m.userId)];
}

export function requireParticipant(lobby, userId) {
  if (!participants(lobby).includes(userId)) throw new HttpError(403, TEXT_CHAT_MEMBERS);
}

export function chatView(store, lobby) {
  return lobby.messages.slice(-MAX_LISTED_MESSAGES).map((m) => ({
    id: m.id,
    senderId: m.senderId,
    senderName: m.system ? SYSTEM_SENDER_NAME : store.user(m.senderId)?.displayName ?? '',
    body: m.body,
    createdAt: m.createdAt,
    system: m.system,
  }));
}

export function postMessage(store, lobby, senderId, text) {
  if (typeof text !== 'string' || text.trim() === '') throw new HttpError(400, TEXT_EMPTY_MESSAGE);
  if (text.length > MAX_MESSAGE_CHARS) throw new HttpError(400, TEXT_LONG_MESSAGE);
  const message = addLobbyMessage(store, lobby, { senderId, body: text.trim() });
  if (lobby.messages.length > MAX_KEPT_MESSAGES) lobby.messages.splice(0, lobby.messages.length - MAX_KEPT_MESSAGES);
  return message;
}

/**
 * A participant answers with one of the stock lines: the given one, else a demo player other than the last
 * speaker, else any other participant.
 */
export function demoAnswer(store, lobby, { userId = null, body = null } = {}) {
  const last = lobby.messages.at(-1)?.senderId ?? null;
  const others = participants(lobby).filter((id) => id !== last);
  const speaker = userId ?? others.find((id) => ANSWERING_USERS.has(id)) ?? others[0];
  if (speaker === undefined) throw new HttpError(409, TEXT_NOBODY_TO_ANSWER);
  requireParticipant(lobby, speaker);
  return postMessage(store, lobby, speaker, body ?? ANSWERS[lobby.messages.length % ANSWERS.length]);
}

/** After a player's message, one demo answer follows after `delayMs`, unless one is already on its way. */
export function scheduleAnswer(store, lobby, delayMs) {
  if (!delayMs || lobby.answerPending) return;
  lobby.answerPending = true;
  setTimeout(() => {
    lobby.answerPending = false;
    if (store.lobby(lobby.id) !== lobby || !['ACTIVE', 'FULL'].includes(lobby.status)) return;
    try {
      demoAnswer(store, lobby);
    } catch {
      // Everybody else left meanwhile.
    }
  }, delayMs).unref();
}
