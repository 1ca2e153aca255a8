// The session state of the page: start-up, browser sign-in, recheck after 401 replies, refresh and sign-out.
import { create } from "zustand";
import { apiRequest, ApiError, getApiToken, setApiToken, setUnauthorizedHandler } from "../../platform/api";
import {
  beginBrowserLogin,
  clearSessionToken,
  exchangeLoginCode,
  readSessionToken,
  refreshTokenIfOld,
  storeSessionToken,
  TEXT_LOGIN_FAILED,
} from "./session";
import { showToast } from "../toast";

export interface SessionUser {
  id: number;
  displayName: string;
  avatarUrl: string | null;
  rank: string;
  mainPosition: string | null;
  onboardingStep: "steam" | "match" | "profile" | string | null;
  email: string | null;
  phone: string | null;
}

export type AuthStatus = "loading" | "signedOut" | "signedIn" | "offline";

export const TEXT_BROWSER_FAILED = "مرورگر باز نشد؛ دوباره امتحان کن.";
export const TEXT_SESSION_ENDED = "نشستت تموم شده؛ دوباره وارد شو.";
export const ME_RETRY_MS = 4_000;
export const TOKEN_REFRESH_INTERVAL_MS = 21_600_000;

interface AuthStore {
  status: AuthStatus;
  user: SessionUser | null;
  awaitingBrowser: boolean;
  loginError: string | null;
  bootstrap: () => Promise<void>;
  refreshMe: () => Promise<void>;
  beginLogin: () => Promise<void>;
  completeLogin: (code: string, state: string) => Promise<void>;
  cancelLogin: () => void;
  signOut: (message?: string) => Promise<void>;
  recheck: () => Promise<void>;
}

const resetHooks = new Set<() => void>();

/** Registers work that every sign-out runs (router reset, emptying of stores, LAN disconnect, …). */
export function addResetHook(hook: () => void): void {
  resetHooks.add(hook);
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

const fetchMe = () => apiRequest<SessionUser>("/api/auth/me");

async function fetchMeWithRetry(): Promise<SessionUser> {
  try {
    return await fetchMe();
  } catch (e) {
    if (!(e instanceof ApiError) || (e.status !== 401 && e.status !== 404)) throw e;
    await sleep(ME_RETRY_MS);
    return fetchMe();
  }
}

// One sign-in completion at a time: a link delivered twice must not undo the session the first one made.
let completing = false;

export const useAuthStore = create<AuthStore>((set, get) => ({
  status: "loading",
  user: null,
  awaitingBrowser: false,
  loginError: null,

  bootstrap: async () => {
    let token: string | null;
    try {
      token = await readSessionToken();
    } catch {
      token = null;
    }
    if (!token) {
      set({ status: "signedOut" });
      return;
    }
    setApiToken(token);
    try {
      const user = await fetchMeWithRetry();
      set({ user, status: "signedIn" });
      void refreshTokenIfOld(token);
    } catch (e) {
      if (e instanceof ApiError && [401, 403, 404].includes(e.status)) {
        await get().signOut(e.status === 403 ? e.message : undefined);
      } else {
        set({ status: "offline" });
      }
    }
  },

  refreshMe: async () => {
    try {
      const user = await fetchMe();
      set({ user, status: "signedIn" });
    } catch (e) {
      if (e instanceof ApiError && e.status === 0) set({ status: "offline" });
    }
  },

  beginLogin: async () => {
    set({ awaitingBrowser: true, loginError: null });
    try {
      await beginBrowserLogin();
    } catch {
      set({ awaitingBrowser: false, loginError: TEXT_BROWSER_FAILED });
    }
  },

  completeLogin: async (code, state) => {
    if (get().status === "signedIn" || completing) return;
    completing = true;
    set({ loginError: null });
    let token: string | undefined;
    try {
      token = await exchangeLoginCode(code, state);
      await storeSessionToken(token);
      setApiToken(token);
      const user = await fetchMe();
      set({ user, status: "signedIn", awaitingBrowser: false, loginError: null });
      showToast("success", "خوش اومدی " + (user?.displayName ?? ""));
    } catch (e) {
      // Only the token this attempt set is dropped; a token that start-up or another sign-in set stays.
      if (token !== undefined && getApiToken() === token && get().status !== "signedIn") setApiToken(null);
      const message = e instanceof Error && e.message ? e.message : TEXT_LOGIN_FAILED;
      set({ loginError: message });
    } finally {
      completing = false;
    }
  },

  cancelLogin: () => set({ awaitingBrowser: false, loginError: null }),

  signOut: async (message) => {
    setApiToken(null);
    try {
      await clearSessionToken();
    } catch {
      // the session ends on this page all the same
    }
    for (const hook of resetHooks) {
      try {
        hook();
      } catch {
        // one failing hook must not keep the others from running
      }
    }
    set({ status: "signedOut", user: null, awaitingBrowser: false, loginError: message ?? null });
  },

  recheck: async () => {
    try {
      const user = await fetchMeWithRetry();
      set({ user, status: "signedIn" });
    } catch (e) {
      if (e instanceof ApiError && (e.status === 401 || e.status === 404)) await get().signOut(TEXT_SESSION_ENDED);
    }
  },
}));

let recheckRunning = false;

/** A 401 reply while signed in starts one recheck of the session, however many replies follow. */
export function installUnauthorizedHandler(): void {
  setUnauthorizedHandler(() => {
    if (recheckRunning || useAuthStore.getState().status !== "signedIn") return;
    recheckRunning = true;
    useAuthStore
      .getState()
      .recheck()
      .finally(() => {
        recheckRunning = false;
      });
  });
}

function refreshIfSignedIn(): void {
  const token = getApiToken();
  if (token && useAuthStore.getState().status === "signedIn") void refreshTokenIfOld(token);
}

/** Token refresh every six hours and whenever the page becomes visible again. */
export function installTokenRefresh(): () => void {
  const timer = setInterval(refreshIfSignedIn, TOKEN_REFRESH_INTERVAL_MS);
  const onVisible = () => {
    if (document.visibilityState === "visible") refreshIfSignedIn();
  };
  document.addEventListener("visibilitychange", onVisible);
  return () => {
    clearInterval(timer);
    document.removeEventListener("visibilitychange", onVisible);
  };
}
