// The web service client: every JSON API call goes through apiRequest.
import { serviceOrigin } from "./config";

export const TEXT_UNREACHABLE = "به سرور وارکولین وصل نشدیم؛ اینترنتت رو چک کن.";
export const TEXT_GENERIC_FAILURE = "یه مشکلی پیش اومد؛ دوباره امتحان کن.";
export const TEXT_NO_ANSWER = "سرور وارکولین جواب نداد؛ یه کم دیگه دوباره امتحان کن.";

/** How long a call may wait for the whole answer before it fails with TEXT_NO_ANSWER. */
export const API_TIMEOUT_MS = 30_000;
/** The same for a call that uploads files, which may take longer on a slow line. */
export const API_UPLOAD_TIMEOUT_MS = 180_000;

export type ErrorData = Record<string, unknown> | null;

export class ApiError extends Error {
  readonly status: number;
  readonly data: ErrorData;

  constructor(message: string, status: number, data: ErrorData = null) {
    super(message);
    this.name = "ApiError";
    this.status = status;
    this.data = data;
  }

  /** Where an account with an unfinished sign-up is sent on the site. */
  get unverifiedNext(): string | undefined {
    if (this.status !== 403 || this.data?.reason !== "unverified") return undefined;
    const next = this.data.next;
    return typeof next === "string" && next !== "" ? next : "/dashboard";
  }
}

let bearerToken: string | null = null;
let unauthorizedHandler: (() => void) | null = null;

export function setApiToken(token: string | null): void {
  bearerToken = token;
}

export function getApiToken(): string | null {
  return bearerToken;
}

export function setUnauthorizedHandler(handler: (() => void) | null): void {
  unauthorizedHandler = handler;
}

export interface RequestOptions {
  method?: string;
  body?: unknown;
  signal?: AbortSignal;
  /** the call's bound; API_TIMEOUT_MS, or API_UPLOAD_TIMEOUT_MS for a form with files, unless given */
  timeoutMs?: number;
}

function isAbort(e: unknown, signal?: AbortSignal): boolean {
  return signal?.aborted === true || (e instanceof DOMException && e.name === "AbortError");
}

export async function apiRequest<T = unknown>(path: string, options: RequestOptions = {}): Promise<T> {
  const { method = "GET", body, signal } = options;
  const headers: Record<string, string> = {};
  const token = bearerToken;
  if (token) headers.Authorization = "Bearer " + token;
  const isForm = typeof FormData !== "undefined" && body instanceof FormData;
  if (body !== undefined && !isForm) headers["Content-Type"] = "application/json";

  // The call's own bound, which also ends it when the caller's signal does.
  const bound = new AbortController();
  let timedOut = false;
  const timer = setTimeout(
    () => {
      timedOut = true;
      bound.abort();
    },
    options.timeoutMs ?? (isForm ? API_UPLOAD_TIMEOUT_MS : API_TIMEOUT_MS),
  );
  const follow = () => bound.abort();
  if (signal?.aborted) bound.abort();
  signal?.addEventListener("abort", follow);
  // a failure of the call: the caller's own abort goes on as it is, the bound's end becomes a message
  const failed = (e: unknown, otherwise: () => unknown): unknown => {
    if (timedOut && !signal?.aborted) return new ApiError(TEXT_NO_ANSWER, 0, null);
    if (isAbort(e, signal)) return e;
    return otherwise();
  };

  let res: Response;
  let envelope: unknown;
  try {
    try {
      res = await fetch(serviceOrigin + path, {
        method,
        headers,
        signal: bound.signal,
        cache: "no-store",
        body: body === undefined ? undefined : isForm ? (body as FormData) : JSON.stringify(body),
      });
    } catch (e) {
      throw failed(e, () => new ApiError(TEXT_UNREACHABLE, 0, null));
    }
    try {
      envelope = JSON.parse(await res.text());
    } catch (e) {
      const f = failed(e, () => null);
      if (f !== null) throw f;
      envelope = null;
    }
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener("abort", follow);
  }

  if (res.status === 401 && token) {
    try {
      unauthorizedHandler?.();
    } catch {
      // the recheck reports through the session state, never through this call
    }
  }

  const env =
    envelope !== null && typeof envelope === "object" && !Array.isArray(envelope)
      ? (envelope as { status?: unknown; data?: unknown; message?: unknown })
      : null;
  if (!env || env.status !== "success") {
    const message = typeof env?.message === "string" && env.message !== "" ? env.message : TEXT_GENERIC_FAILURE;
    const data =
      env?.data !== null && typeof env?.data === "object" && !Array.isArray(env?.data)
        ? (env.data as Record<string, unknown>)
        : null;
    throw new ApiError(message, res.status, data);
  }
  return env.data as T;
}

/** A site page of the web service, for the system browser. */
export function siteUrl(path: string): string {
  return serviceOrigin + (path.startsWith("/") ? path : "/" + path);
}

/** A picture the web service names: its own paths are served from the origin. */
export function mediaUrl(ref: string | null | undefined): string | undefined {
  if (!ref) return undefined;
  return ref.startsWith("/") ? serviceOrigin + ref : ref;
}

// The game platform's avatar content network; the web service serves the same pictures under /cdn/avatars/.
export const AVATAR_CDN_DOMAINS = ["steamstatic.com", "akamaihd.net"];
const AVATAR_FILE = /^[0-9a-f]{40}(_medium|_full)?\.jpg$/i;

export function proxiedAvatarUrl(url: string | null | undefined): string | undefined {
  if (!url) return undefined;
  try {
    const u = new URL(url);
    const host = u.hostname.toLowerCase();
    const onCdn = AVATAR_CDN_DOMAINS.some((d) => host === d || host.endsWith("." + d));
    const file = u.pathname.split("/").pop() ?? "";
    if ((u.protocol === "http:" || u.protocol === "https:") && onCdn && AVATAR_FILE.test(file)) {
      return mediaUrl("/cdn/avatars/" + file);
    }
  } catch {
    // not an absolute URL: a media reference of the service
  }
  return mediaUrl(url);
}
