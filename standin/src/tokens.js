// Session tokens and lobby tickets: both signed with the stand-in's secret (HMAC-SHA-256) so nothing about them is
// stored server-side; revocation of relay admission is kept apart, by the relay.
import { createHmac, timingSafeEqual, randomBytes } from 'node:crypto';

export const TOKEN_MAX_AGE_S = 30 * 24 * 3600;
export const TICKET_MAX_BYTES = 1024;

export function b64url(bytes) {
  return Buffer.from(bytes).toString('base64url');
}

function sign(secret, text) {
  return createHmac('sha256', secret).update(text).digest();
}

// The signature as issued, character for character: base64url text that only decodes to the same bytes (its last
// character's unused bits set otherwise) is not what was issued.
function signatureMatches(secret, text, given) {
  const expected = Buffer.from(b64url(sign(secret, text)));
  const got = Buffer.from(String(given));
  return got.length === expected.length && timingSafeEqual(got, expected);
}

function decodeJsonPart(part) {
  if (!/^[A-Za-z0-9_-]+$/.test(part)) return null;
  try {
    const value = JSON.parse(Buffer.from(part, 'base64url').toString('utf8'));
    return value && typeof value === 'object' && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

export function newSecret() {
  return randomBytes(32);
}

const TOKEN_HEADER = b64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));

/** A session token: header.payload.signature, the payload holding the user id and the issue time in seconds. */
export function makeSessionToken(secret, userId, iatSeconds) {
  const body = `${TOKEN_HEADER}.${b64url(JSON.stringify({ sub: userId, iat: iatSeconds }))}`;
  return `${body}.${b64url(sign(secret, body))}`;
}

/** Gives the user id of a valid, unexpired token, else null. */
export function verifySessionToken(secret, token, nowSeconds) {
  if (typeof token !== 'string' || token.length > 2048) return null;
  const parts = token.split('.');
  if (parts.length !== 3) return null;
  if (!signatureMatches(secret, `${parts[0]}.${parts[1]}`, parts[2])) return null;
  const payload = decodeJsonPart(parts[1]);
  if (!payload || !Number.isSafeInteger(payload.sub) || !Number.isSafeInteger(payload.iat)) return null;
  if (payload.iat > nowSeconds + 60 || nowSeconds - payload.iat > TOKEN_MAX_AGE_S) return null;
  return payload.sub;
}

/** A lobby ticket: "v1." + payload + "." + signature; ASCII and far below the 1024-byte limit. */
export function makeTicket(secret, { lobbyId, userId, octet, exp }) {
  const body = `v1.${b64url(JSON.stringify({ lobbyId, userId, octet, exp }))}`;
  return `${body}.${b64url(sign(secret, body))}`;
}

/**
 * Checks a ticket. Gives {ok: true, lobbyId, userId, octet} or {ok: false, reason: "bad_ticket" | "expired"}.
 */
export function verifyTicket(secret, ticket, nowSeconds) {
  const bad = { ok: false, reason: 'bad_ticket' };
  if (typeof ticket !== 'string' || ticket.length > TICKET_MAX_BYTES || !ticket.startsWith('v1.')) return bad;
  const parts = ticket.split('.');
  if (parts.length !== 3) return bad;
  if (!signatureMatches(secret, `${parts[0]}.${parts[1]}`, parts[2])) return bad;
  const p = decodeJsonPart(parts[1]);
  if (!p || !Number.isSafeInteger(p.lobbyId) || !Number.isSafeInteger(p.userId) || !Number.isSafeInteger(p.exp)) {
    return bad;
  }
  if (!Number.isInteger(p.octet) || p.octet < 1 || p.octet > 254) return bad;
  if (p.exp <= nowSeconds) return { ok: false, reason: 'expired' };
  return { ok: true, lobbyId: p.lobbyId, userId: p.userId, octet: p.octet };
}
