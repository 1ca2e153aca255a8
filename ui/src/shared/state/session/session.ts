// The session token's storage, the browser sign-in (PKCE with a state value) and the token refresh.
import { apiRequest, ApiError, getApiToken, setApiToken, siteUrl } from "../../platform/api";
import { inDesktopShell, invoke, openExternal } from "../../platform/shell";

export const DEV_SESSION_KEY = "varkolin:dev-session";
export const PENDING_LOGIN_KEY = "varkolin:pending-login";
export const PENDING_LOGIN_TTL_MS = 900_000;
export const REFRESH_AGE_MS = 259_200_000;

export const TEXT_NO_PENDING_LOGIN = "اول توی اپ «ورود با سایت» رو بزن.";
export const TEXT_OTHER_REQUEST = "این لینک ورود مال این درخواست نیست؛ دوباره «ورود با سایت» رو بزن.";
export const TEXT_LOGIN_FAILED = "ورود نشد؛ دوباره امتحان کن.";

// ---- token storage: the back end's credential store in the shell, session storage in a plain browser ----
// In a plain browser the development token lives in session storage, so it is gone with the tab and never sits
// in persistent storage in the clear.

function browserStore(): Storage | null {
  try {
    return window.sessionStorage;
  } catch {
    return null;
  }
}

export async function readSessionToken(): Promise<string | null> {
  if (inDesktopShell) {
    const t = await invoke("session_token_get");
    return typeof t === "string" && t !== "" ? t : null;
  }
  try {
    const t = browserStore()?.getItem(DEV_SESSION_KEY) ?? null;
    return t !== null && t !== "" ? t : null;
  } catch {
    return null;
  }
}

export async function storeSessionToken(token: string): Promise<void> {
  if (typeof token !== "string" || token === "") throw new Error("empty session token");
  if (inDesktopShell) {
    await invoke("session_token_set", { token });
    return;
  }
  try {
    browserStore()?.setItem(DEV_SESSION_KEY, token);
  } catch {
    // browser storage failures are silent
  }
}

export async function clearSessionToken(): Promise<void> {
  if (inDesktopShell) {
    await invoke("session_token_clear");
    return;
  }
  try {
    browserStore()?.removeItem(DEV_SESSION_KEY);
  } catch {
    // browser storage failures are silent
  }
}

// ---- browser sign-in ----

export interface PendingLogin {
  verifier: string;
  state: string;
  at: number;
}

export function base64url(bytes: Uint8Array): string {
  let bin = "";
  for (const b of bytes) bin += String.fromCharCode(b);
  return btoa(bin).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function randomText(n: number): string {
  return base64url(crypto.getRandomValues(new Uint8Array(n)));
}

export async function pkceChallenge(verifier: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier));
  return base64url(new Uint8Array(digest));
}

export function readPendingLogin(now = Date.now()): PendingLogin | null {
  try {
    const raw = window.sessionStorage.getItem(PENDING_LOGIN_KEY);
    if (!raw) return null;
    const p = JSON.parse(raw) as Partial<PendingLogin>;
    if (typeof p.verifier !== "string" || typeof p.state !== "string" || typeof p.at !== "number") return null;
    if (!(now - p.at < PENDING_LOGIN_TTL_MS)) return null;
    return { verifier: p.verifier, state: p.state, at: p.at };
  } catch {
    return null;
  }
}

function removePendingLogin(): void {
  try {
    window.sessionStorage.removeItem(PENDING_LOGIN_KEY);
  } catch {
    // nothing to remove
  }
}

/** Makes a new pending login and opens the site's sign-in page in the system browser. */
export async function beginBrowserLogin(): Promise<void> {
  const pending: PendingLogin = { verifier: randomText(48), state: randomText(18), at: Date.now() };
  window.sessionStorage.setItem(PENDING_LOGIN_KEY, JSON.stringify(pending));
  const challenge = await pkceChallenge(pending.verifier);
  await openExternal(siteUrl("/app-login?challenge=" + challenge + "&state=" + pending.state));
}

/** The code and state of a `varkolin://auth` link, or undefined for any other URL. */
export function parseAuthLink(url: string): { code: string; state: string } | undefined {
  let u: URL;
  try {
    u = new URL(url);
  } catch {
    return undefined;
  }
  if (u.protocol !== "varkolin:") return undefined;
  if (u.hostname !== "auth" && !u.pathname.replace(/^\/+/, "").startsWith("auth")) return undefined;
  const code = u.searchParams.get("code");
  const state = u.searchParams.get("state");
  if (!code || !state) return undefined;
  return { code, state };
}

/** Trades a sign-in code for a session token. A failure leaves the pending login in place. */
export async function exchangeLoginCode(code: string, state: string): Promise<string> {
  const pending = readPendingLogin();
  if (!pending) throw new ApiError(TEXT_NO_PENDING_LOGIN, 0);
  if (state !== pending.state) throw new ApiError(TEXT_OTHER_REQUEST, 0);
  const data = await apiRequest<{ token?: unknown } | null>("/api/app-auth/token", {
    method: "POST",
    body: { code: code.trim(), verifier: pending.verifier },
  });
  const token = data?.token;
  // A reply without a usable token must never be stored as the session.
  if (typeof token !== "string" || token === "") throw new ApiError(TEXT_LOGIN_FAILED, 200);
  removePendingLogin();
  return token;
}

// ---- token refresh ----

/** The token's issue time in ms from its middle part, 0 when it cannot be read. */
export function tokenIssuedAt(token: string): number {
  const part = token.split(".")[1];
  if (!part) return 0;
  try {
    const b64 = part.replace(/-/g, "+").replace(/_/g, "/");
    const bin = atob(b64 + "=".repeat((4 - (b64.length % 4)) % 4));
    const bytes = Uint8Array.from(bin, (c) => c.charCodeAt(0));
    const claims = JSON.parse(new TextDecoder().decode(bytes)) as { iat?: unknown };
    return typeof claims?.iat === "number" && Number.isFinite(claims.iat) ? claims.iat * 1000 : 0;
  } catch {
    return 0;
  }
}

/** Renews a token older than three days; every failure is silent and keeps the old token. */
export async function refreshTokenIfOld(token: string, now = Date.now()): Promise<void> {
  if (now - tokenIssuedAt(token) < REFRESH_AGE_MS) return;
  try {
    const data = await apiRequest<{ token?: unknown } | null>("/api/app-auth/refresh", { method: "POST" });
    const fresh = data?.token;
    // A sign-out while the refresh ran must not bring the session back.
    if (typeof fresh !== "string" || fresh === "" || getApiToken() === null) return;
    await storeSessionToken(fresh);
    setApiToken(fresh);
  } catch {
    // the old token stays
  }
}
