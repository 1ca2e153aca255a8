// Stable pseudo-random numbers for the demo world: the same key always gives the same number, so demo figures stay
// put across restarts and tests can rely on them.

/** 32-bit FNV-1a hash of the text. */
export function hashOf(text) {
  let h = 0x811c9dc5;
  for (const ch of String(text)) {
    h ^= ch.codePointAt(0);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h;
}

/** An integer from min to max (both included) chosen by the key. */
export function seededInt(key, min, max) {
  return min + (hashOf(key) % (max - min + 1));
}

/** A number from min to max with two decimals, chosen by the key. */
export function seededRate(key, min, max) {
  return Math.round((min + (hashOf(key) / 0xffffffff) * (max - min)) * 100) / 100;
}
