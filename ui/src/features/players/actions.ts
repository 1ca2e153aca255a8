// The store actions of the profile: block, unblock, report and commend through runAction, and the statistics
// refresh. Each action gives true on success and false on failure (the error toast is runAction's).
import { apiRequest, ApiError } from "../../shared/platform/api";
import { actionFailed, runAction, runOnce } from "../../shared/platform/action";
import { showToast } from "../../shared/state/toast";
import { loadFriends } from "../../domains/friends/friendship";
import { userPath } from "./links";
import type { CommendType } from "./vocab";
import type { PlayerProfile } from "./types";

const T = {
  blocked: "مسدود شد؛ دیگه نمیتونه بهت پیام بده.",
  unblocked: "رفع مسدودیت شد.",
  reported: "گزارشت ثبت شد؛ بعد از بررسی نتیجه رو خبر میدیم.",
  commended: "کامندت ثبت شد. ممنون که هوای همتیمیها رو داری!",
  synced: "آمار بهروز شد.",
  notSynced: "بهروز نشد.",
};

async function succeeded(call: () => Promise<unknown>, successTitle: string): Promise<boolean> {
  return !actionFailed(await runAction(call, successTitle));
}

export async function blockUser(userId: number): Promise<boolean> {
  const ok = await succeeded(() => apiRequest(userPath(userId, "/block"), { method: "POST" }), T.blocked);
  if (ok) void loadFriends();
  return ok;
}

export function unblockUser(userId: number): Promise<boolean> {
  return runOnce(
    "unblock-" + userId,
    () => succeeded(() => apiRequest(userPath(userId, "/block"), { method: "DELETE" }), T.unblocked),
    false,
  );
}

/** Sends a report; the form is multipart data and goes to the web service only. */
export function reportPlayer(form: FormData): Promise<boolean> {
  return succeeded(() => apiRequest("/api/reports", { method: "POST", body: form }), T.reported);
}

export function commendPlayer(userId: number, type: CommendType, matchId: number): Promise<boolean> {
  return succeeded(
    () => apiRequest(userPath(userId, "/commend"), { method: "POST", body: { type, matchId } }),
    T.commended,
  );
}

export type ProfileUpdate = Partial<PlayerProfile>;

/** The profile's commend count after a commend went through: read again, else the count shown plus this one. */
export async function commendsAfterCommend(userId: number, shown: number): Promise<ProfileUpdate> {
  try {
    const fresh = await apiRequest<PlayerProfile>(userPath(userId));
    if (typeof fresh?.commends?.total === "number") return { commends: { total: fresh.commends.total } };
  } catch {
    // counted here instead
  }
  return { commends: { total: shown + 1 } };
}

/** A statistics refresh fetches the player's matches from the game's services: it may take longer than a call. */
export const STATS_SYNC_TIMEOUT_MS = 90_000;

/** The automatic refresh of stale statistics: silent, and null on any failure. */
export async function syncStatsQuietly(userId: number): Promise<ProfileUpdate | null> {
  try {
    return await apiRequest<ProfileUpdate | null>(userPath(userId, "/sync"), {
      method: "POST",
      body: { auto: true },
      timeoutMs: STATS_SYNC_TIMEOUT_MS,
    });
  } catch {
    return null;
  }
}

/** The refresh the player asks for: a toast either way; null on failure. */
export async function syncStats(userId: number): Promise<ProfileUpdate | null> {
  try {
    const update = await apiRequest<ProfileUpdate | null>(userPath(userId, "/sync"), {
      method: "POST",
      body: {},
      timeoutMs: STATS_SYNC_TIMEOUT_MS,
    });
    showToast("success", T.synced);
    return update ?? {};
  } catch (e) {
    showToast("error", e instanceof ApiError ? e.message : T.notSynced);
    return null;
  }
}
