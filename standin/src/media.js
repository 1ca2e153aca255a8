// Pictures the demo world names (avatars, heroes, items, products), drawn here as simple SVG tiles so nothing is
// fetched from anywhere, and a small PNG encoder for the demo receipts.
import { deflateSync } from 'node:zlib';
import { escapeHtml, sendJson, errorEnvelope, TEXT_NOT_FOUND } from './http.js';
import { hashOf } from './seeded.js';
import { heroBySlug, itemBySlug } from './heroes.js';

const FILE_RE = /^([a-z0-9-]{1,80})\.svg$/;

function initials(text) {
  const words = String(text).split(/[\s-]+/).filter(Boolean);
  return words.slice(0, 2).map((w) => [...w][0].toUpperCase()).join('');
}

/** A tile with a diagonal gradient chosen by the seed and a centred label. */
export function tileSvg({ width, height, label, seed, fontSize }) {
  const h = hashOf(seed) % 360;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">
<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="hsl(${h},45%,40%)"/><stop offset="1" stop-color="hsl(${(h + 40) % 360},50%,20%)"/></linearGradient></defs>
<rect width="${width}" height="${height}" fill="url(#g)"/>
<text x="50%" y="50%" dominant-baseline="central" text-anchor="middle" font-family="sans-serif" font-weight="bold" font-size="${fontSize}" fill="#fff">${escapeHtml(label)}</text>
</svg>`;
}

/** The SVG for /media/<kind>/<name>.svg, or null when the demo world has no such picture. */
export function mediaSvg(store, kind, name) {
  if (kind === 'avatars') {
    const user = /^\d{1,9}$/.test(name) ? store.user(Number(name)) : null;
    return user && tileSvg({ width: 128, height: 128, label: [...user.displayName][0], seed: user.displayName, fontSize: 56 });
  }
  if (kind === 'heroes') {
    const art = name.endsWith('-art');
    const hero = heroBySlug(art ? name.slice(0, -4) : name);
    if (!hero) return null;
    return art
      ? tileSvg({ width: 480, height: 270, label: hero.name, seed: hero.name, fontSize: 40 })
      : tileSvg({ width: 128, height: 72, label: initials(hero.name), seed: hero.name, fontSize: 30 });
  }
  if (kind === 'items') {
    const item = itemBySlug(name);
    return item && tileSvg({ width: 88, height: 64, label: initials(item.name), seed: item.name, fontSize: 24 });
  }
  if (kind === 'products') {
    const m = /^(.+)-(\d)$/.exec(name);
    return m && tileSvg({ width: 800, height: 600, label: `${m[1].replace(/-/g, ' ')} ${m[2]}`, seed: name, fontSize: 56 });
  }
  return null;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'latin1');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

/** A width × height RGB PNG striped in the two colours (used for the demo world's receipt pictures). */
export function stripedPng(width, height, [r1, g1, b1], [r2, g2, b2]) {
  const row = 1 + width * 3;
  const raw = Buffer.alloc(row * height);
  for (let y = 0; y < height; y++) {
    const [r, g, b] = Math.floor(y / 16) % 2 ? [r2, g2, b2] : [r1, g1, b1];
    for (let x = 0; x < width; x++) raw.set([r, g, b], y * row + 1 + x * 3);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

export function registerMedia(router, { store }) {
  router.add('GET', '/media/:kind/:file', async ({ res, params }) => {
    const m = FILE_RE.exec(params.file);
    const svg = m ? mediaSvg(store, params.kind, m[1]) : null;
    if (!svg) return sendJson(res, 404, errorEnvelope(TEXT_NOT_FOUND));
    res.writeHead(200, {
      'Content-Type': 'image/svg+xml',
      'Content-Length': Buffer.byteLength(svg),
      'Cache-Control': 'public, max-age=3600',
      'Content-Security-Policy': "default-src 'none'; style-src 'unsafe-inline'",
      'X-Content-Type-Options': 'nosniff',
      'Cross-Origin-Resource-Policy': 'cross-origin',
    });
    res.end(svg);
  }, { raw: true, auth: false });
}
