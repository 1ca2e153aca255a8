// A hero's initials tile: its letters and its colours, taken from the hero's name.

/** A 32-bit signed hash of the name: x = x × 31 + each character's code, wrapped at every step. */
export function heroNameHash(name: string): number {
  let x = 0;
  for (let i = 0; i < name.length; i++) x = (Math.imul(x, 31) + name.charCodeAt(i)) | 0;
  return x;
}

/** The first letters of the first two words (split on blanks and hyphens), in upper case. */
export function heroInitials(name: string): string {
  return name
    .split(/[\s-]+/)
    .filter((w) => w !== "")
    .slice(0, 2)
    .map((w) => [...w][0].toUpperCase())
    .join("");
}

/** The initials tile's diagonal gradient, its hue taken from the name. */
export function portraitGradient(name: string): string {
  const h = Math.abs(heroNameHash(name)) % 360;
  return `linear-gradient(135deg, hsl(${h}, 45%, 34%), hsl(${(h + 40) % 360}, 50%, 22%))`;
}
