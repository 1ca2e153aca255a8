// Reading the web service's replies: small guards that give a field of the expected kind or a default. Each
// resource's reader builds on them in one place, so a record with a missing or wrong field is shown with that
// field empty, and a record that cannot be shown at all (no id) is skipped, instead of failing a whole screen.

export type Fields = Record<string, unknown>;

export const isRecord = (v: unknown): v is Fields => typeof v === "object" && v !== null && !Array.isArray(v);

/** The record, or an empty one. */
export const record = (v: unknown): Fields => (isRecord(v) ? v : {});

export const text = (v: unknown, fallback = ""): string => (typeof v === "string" ? v : fallback);

export const textOrNull = (v: unknown): string | null => (typeof v === "string" ? v : null);

export const isNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export const num = (v: unknown, fallback = 0): number => (isNumber(v) ? v : fallback);

export const numOrNull = (v: unknown): number | null => (isNumber(v) ? v : null);

/** A record id: a whole number. */
export const isId = (v: unknown): v is number => Number.isSafeInteger(v);

export const flag = (v: unknown): boolean => v === true;

/** The texts of a list; anything else gives an empty list. */
export const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x) => typeof x === "string") : []);

/** The items of a list that the reader accepts; anything else gives an empty list. */
export function listOf<T>(v: unknown, read: (raw: unknown) => T | null): T[] {
  if (!Array.isArray(v)) return [];
  const out: T[] = [];
  for (const raw of v) {
    const item = read(raw);
    if (item !== null) out.push(item);
  }
  return out;
}

/** Milliseconds since the epoch of a date text, or null when it is missing or unreadable. */
export function timeOf(v: unknown): number | null {
  if (typeof v !== "string" && !isNumber(v)) return null;
  const ms = new Date(v).getTime();
  return Number.isFinite(ms) ? ms : null;
}
