// Ids that come from a route, a web-service answer or a link go into request paths only after this check: a
// positive whole number within the safe integer range, given as a number or as plain decimal digits.

const DIGITS = /^[1-9][0-9]*$/;

/** The id, or null when the value is not a positive safe integer. */
export function parseId(value: unknown): number | null {
  if (typeof value === "number") return Number.isSafeInteger(value) && value > 0 ? value : null;
  if (typeof value !== "string" || !DIGITS.test(value)) return null;
  const n = Number(value);
  return Number.isSafeInteger(n) ? n : null;
}
