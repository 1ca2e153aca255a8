// Every user action on the web service runs through runAction: a success toast when asked for, an error toast
// with the service's message on failure, and never an exception for the caller.
import { ApiError } from "./api";
import { showToast } from "../state/toast";

export const TEXT_SOMETHING_WRONG = "یه مشکلی پیش اومد.";

/** What a failed action gives back; no result of a call can be equal to it, not even null or undefined. */
export const ACTION_FAILED: unique symbol = Symbol("action failed");
export type ActionFailed = typeof ACTION_FAILED;

export function actionFailed<T>(result: T | ActionFailed): result is ActionFailed {
  return result === ACTION_FAILED;
}

let unverifiedHandler: (() => void) | null = null;

/** Who refreshes the signed-in user when an answer says the account's sign-up is unfinished (set at start). */
export function setUnverifiedHandler(handler: (() => void) | null): void {
  unverifiedHandler = handler;
}

/** Where a refusal goes instead of the error toast, for a form that shows it beside its own buttons. */
export type RefusalSink = (message: string) => void;

export async function runAction<T>(
  call: () => Promise<T>,
  successTitle?: string,
  refused?: RefusalSink,
): Promise<T | ActionFailed> {
  try {
    const result = await call();
    if (successTitle) showToast("success", successTitle);
    return result;
  } catch (e) {
    if (e instanceof ApiError && e.unverifiedNext !== undefined) {
      try {
        unverifiedHandler?.();
      } catch {
        // the refresh reports through the session state
      }
    }
    const message = e instanceof Error && e.message ? e.message : TEXT_SOMETHING_WRONG;
    if (refused) refused(message);
    else showToast("error", message);
    return ACTION_FAILED;
  }
}

const inFlight = new Set<string>();

/**
 * Runs an action unless one with the same key is still on its way, which gives `whileBusy` instead: the same
 * answer pressed in two places, or twice before its button greys out, goes to the service once.
 */
export async function runOnce<T>(key: string, call: () => Promise<T>, whileBusy: T): Promise<T> {
  if (inFlight.has(key)) return whileBusy;
  inFlight.add(key);
  try {
    return await call();
  } finally {
    inFlight.delete(key);
  }
}
