// Ids of the web service's records. An id that goes into a request path comes from a route, an answer of the
// service or a link, so it is checked first: only a positive safe integer, as a number or as plain decimal digits,
// is taken; anything else ("12/../x", "1e3", 0, -1, 2 ** 53) is refused.
import { TEXT_SOMETHING_WRONG } from "./action";

const DIGITS = /^[1-9][0-9]*$/;

export function parseId(value: unknown): number | null {
  if (typeof value === "number") return Number.isSafeInteger(value) && value > 0 ? value : null;
  if (typeof value !== "string" || !DIGITS.test(value)) return null;
  const n = Number(value);
  return Number.isSafeInteger(n) ? n : null;
}

/** The id for a request path; a refused id fails the call with the common failure text. */
export function requireId(value: unknown): number {
  const id = parseId(value);
  if (id === null) throw new Error(TEXT_SOMETHING_WRONG);
  return id;
}
