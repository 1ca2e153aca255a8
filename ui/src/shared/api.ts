// The web service client: every JSON API call goes through apiRequest.
import { serviceOrigin } from "./config";

export const TEXT_UNREACHABLE = "به سرور وارکولین وصل نشدیم؛ اینترنتت رو چک کن.";
export const TEXT_GENERIC_FAILURE = "یه مشکلی پیش اومد؛ دوباره امتحان کن.";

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

  let res: Response;
  try {
    res = await fetch(serviceOrigin + path, {
      method,
      headers,
      signal,
      cache: "no-store",
      body: body === undefined ? undefined : isForm ? (body as FormData) : JSON.stringify(body),
    });
  } catch (e) {
    if (isAbort(e, signal)) throw e;
    throw new ApiError(TEXT_UNREACHABLE, 0, null);
  }

  let envelope: unknown;
  try {
    envelope = JSON.parse(await res.text());
  } catch (e) {
    if (isAbort(e, signal)) throw e;
    envelope = null;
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
