// HTTP plumbing shared by every route: the reply envelope, CORS, bounded body reading and a tiny router.

export const MAX_BODY_BYTES = 1024 * 1024;

export const TEXT_GENERIC = 'یه مشکلی پیش اومد؛ دوباره امتحان کن.';
export const TEXT_SIGN_IN = 'اول وارد حسابت شو.';
export const TEXT_NOT_FOUND = 'پیدا نشد.';
export const TEXT_BAD_JSON = 'درخواست خراب بود.';
export const TEXT_TOO_LARGE = 'درخواست خیلی بزرگ بود.';

/** An error that becomes an error envelope with its HTTP status. */
export class HttpError extends Error {
  constructor(status, message, data = null) {
    super(message);
    this.status = status;
    this.data = data;
  }
}

export function envelope(data) {
  return { status: 'success', data, message: null };
}

export function errorEnvelope(message, data = null) {
  return { status: 'error', data, message };
}

const LOOPBACK_ORIGIN = /^https?:\/\/(localhost|127\.0\.0\.1|\[::1\])(:\d{1,5})?$/;
const CUSTOM_SCHEME_ORIGIN = /^(?!https?:)[a-z][a-z0-9+.-]*:\/\/[^\s/]*$/;

/**
 * Origins the interface runs from: the desktop shell's own scheme (any non-web scheme; WebKitGTK may send "null"),
 * and development or preview servers on loopback. Extra origins come from the command line.
 */
export function originAllowed(origin, extra = []) {
  if (!origin) return false;
  return origin === 'null' || LOOPBACK_ORIGIN.test(origin) || CUSTOM_SCHEME_ORIGIN.test(origin) || extra.includes(origin);
}

export function corsHeaders(req, extraOrigins) {
  const origin = req.headers.origin;
  if (!originAllowed(origin, extraOrigins)) return {};
  return {
    'Access-Control-Allow-Origin': origin,
    'Access-Control-Allow-Methods': 'GET, POST, PATCH, DELETE, OPTIONS',
    'Access-Control-Allow-Headers': 'Authorization, Content-Type, Accept',
    'Access-Control-Max-Age': '600',
    Vary: 'Origin',
  };
}

export function sendJson(res, status, body, headers = {}) {
  if (res.headersSent || res.destroyed) return;
  const text = JSON.stringify(body);
  res.writeHead(status, {
    ...headers,
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': Buffer.byteLength(text),
    'Cache-Control': 'no-store',
  });
  res.end(text);
}

export function sendHtml(res, status, html, headers = {}) {
  if (res.headersSent || res.destroyed) return;
  res.writeHead(status, {
    ...headers,
    'Content-Type': 'text/html; charset=utf-8',
    'Content-Length': Buffer.byteLength(html),
    'Cache-Control': 'no-store',
    'Content-Security-Policy': "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'",
  });
  res.end(html);
}

const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
export function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => HTML_ESCAPES[c]);
}

/** Reads the whole body as a Buffer, failing with 413 past the limit. */
export function readBody(req, limit = MAX_BODY_BYTES) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > limit) {
        reject(new HttpError(413, TEXT_TOO_LARGE));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

/** Parses a JSON body; an empty body is null. */
export function parseJsonBody(raw) {
  if (raw.length === 0) return null;
  try {
    return JSON.parse(raw.toString('utf8'));
  } catch {
    throw new HttpError(400, TEXT_BAD_JSON);
  }
}

/** Parses an application/x-www-form-urlencoded body. */
export function parseFormBody(raw) {
  return new URLSearchParams(raw.toString('utf8'));
}

/**
 * Route table: `add(method, pattern, handler, options)` where pattern is a path like "/api/posts/:id/lan/ticket".
 * Parameters named `id` or ending in `Id` must be decimal numbers and arrive as numbers.
 */
export class Router {
  constructor() {
    this.routes = [];
  }

  add(method, pattern, handler, options = {}) {
    const names = [];
    const source = pattern
      .split('/')
      .map((part) => {
        if (!part.startsWith(':')) return part.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
        names.push(part.slice(1));
        return '([^/]+)';
      })
      .join('/');
    this.routes.push({ method, regex: new RegExp(`^${source}$`), names, handler, options });
  }

  /** Finds the route; gives {route, params} or {methods} listing methods allowed on a matching path. */
  match(method, path) {
    const methods = [];
    for (const route of this.routes) {
      const m = route.regex.exec(path);
      if (!m) continue;
      const params = {};
      let valid = true;
      route.names.forEach((name, i) => {
        let raw;
        try {
          raw = decodeURIComponent(m[i + 1]);
        } catch {
          valid = false;
          return;
        }
        if (name === 'id' || name.endsWith('Id')) {
          if (!/^\d{1,15}$/.test(raw)) valid = false;
          params[name] = Number(raw);
        } else {
          params[name] = raw;
        }
      });
      if (!valid) continue;
      if (route.method === method) return { route, params };
      methods.push(route.method);
    }
    return { methods };
  }
}
