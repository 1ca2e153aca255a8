// What the LAN connection says to the player, and the pure rules that pick a text or a wait.
import { TEXT_SOMETHING_WRONG } from "../../shared/platform/action";

export const TEXT_DESKTOP_ONLY = "شبکهٔ وارکولین فقط توی اپ لینوکس کار میکنه.";

const REASON_REVOKED = "دیگه توی این لابی نیستی؛ اتصال شبکه قطع شد.";
const REASON_CLOSED = "شبکهٔ وارکولین فعلاً خاموش شد. با برنامهٔ LAN خودت (مثل PacketRaft) و اطلاعات شبکهٔ لابی ادامه بده.";
const REASON_EXPIRED = "اعتبار اتصال تموم شد؛ دوباره «وصل شو» رو بزن.";
const REASON_ADAPTER = "کارت شبکهٔ مجازی ساخته نشد. اپ رو ببند و دوباره باز کن؛ اگه درست نشد به پشتیبانی خبر بده.";
const REASON_UNREACHABLE = "به شبکهٔ وارکولین نرسیدیم؛ اینترنتت رو چک کن و دوباره امتحان کن.";
const REASON_REFUSED = "شبکه اتصال رو قبول نکرد؛ دوباره امتحان کن.";

const ERROR_CANCELLED = "بدون اجازهٔ سیستم نمیشه شبکه رو نصب کرد. دوباره بزن و توی پنجرهٔ سیستم رمز کاربرت رو وارد کن.";
const ERROR_NOT_INSTALLED = "شبکهٔ وارکولین روی این کامپیوتر نصب نیست؛ دوباره «وصل شو» رو بزن.";
const ERROR_OTHER_USER = "شبکهٔ وارکولین الان دست یه کاربر دیگهٔ همین کامپیوتره؛ کمی بعد دوباره امتحان کن.";
/** The LAN service's refusal when the machine's lobby connection belongs to another local user. */
const REFUSED_OTHER_USER = "the lobby connection belongs to another user";

/** The text for the reason a LAN service status in state error gives. */
export function lanReasonText(reason: string | null | undefined): string {
  if (reason === "revoked") return REASON_REVOKED;
  if (reason === "closed") return REASON_CLOSED;
  if (reason === "expired") return REASON_EXPIRED;
  if (reason?.startsWith("adapter")) return REASON_ADAPTER;
  if (reason?.startsWith("unreachable")) return REASON_UNREACHABLE;
  return REASON_REFUSED;
}

/** What a failed connect step shows: a sentence for the player and, apart, the technical text behind it. */
export interface LanFailure {
  error: string;
  errorDetail: string | null;
}

// How the desktop program words a failed install or start (the head, then the system's own text).
const INSTALL_NOT_STARTED = "نصب شروع نشد: ";
const START_FAILED = "سرویس LAN روشن نشد: ";
const DETAILS_IN_LOG = /^(.+?)\s*\(جزئیات: ([^)]+)\)\.?$/;
/** The system's "no such file" error: the program that was to run is not there. */
const MISSING_PROGRAM = /No such file or directory|\(os error 2\)/;
const PROMPT_REFUSED = /pkexec refused/;

export const FAILURE_NO_PKEXEC =
  "برنامهٔ pkexec که برای نصب، اجازهٔ سیستم رو میگیره، روی این کامپیوتر نیست. بستهٔ pkexec (یا polkit) رو با مدیر بستههای سیستمت نصب کن و بعد «دوباره امتحان کن» رو بزن.";
export const FAILURE_PROMPT_REFUSED =
  "سیستم پنجرهٔ اجازه رو نشون نداد یا اجازهٔ نصب رو نداد. اگه برنامهٔ احراز هویت (polkit agent) روی میزکارت نصب نیست، اول نصبش کن و بعد دوباره امتحان کن.";
export const FAILURE_INSTALL_NOT_STARTED = "نصب سرویس LAN شروع نشد. متن خطای زیر رو برای پشتیبانی بفرست.";
export const FAILURE_NO_SYSTEMCTL =
  "برنامهٔ systemctl روی این کامپیوتر نیست؛ سرویس LAN فقط روی سیستمی با systemd روشن میشه.";
export const FAILURE_START = "سرویس LAN روشن نشد. دوباره امتحان کن؛ اگه درست نشد متن خطای زیر رو برای پشتیبانی بفرست.";
export const FAILURE_SEE_LOG = " جزئیاتش توی این فایل ثبت شده:";

/** The sentence and the technical text for a failed step of a connect (an error's message, or the failure's text). */
export function lanFailure(failure: unknown): LanFailure {
  const text = failure instanceof Error ? failure.message : typeof failure === "string" ? failure : "";
  const plain = (error: string): LanFailure => ({ error, errorDetail: null });
  if (text === "cancelled") return plain(ERROR_CANCELLED);
  if (text === "not_installed") return plain(ERROR_NOT_INSTALLED);
  if (text === REFUSED_OTHER_USER) return plain(ERROR_OTHER_USER);
  if (text.startsWith(INSTALL_NOT_STARTED)) {
    const detail = text.slice(INSTALL_NOT_STARTED.length);
    if (MISSING_PROGRAM.test(detail)) return { error: FAILURE_NO_PKEXEC, errorDetail: detail };
    if (PROMPT_REFUSED.test(detail)) return { error: FAILURE_PROMPT_REFUSED, errorDetail: detail };
    return { error: FAILURE_INSTALL_NOT_STARTED, errorDetail: detail };
  }
  if (text.startsWith(START_FAILED)) {
    const detail = text.slice(START_FAILED.length);
    return { error: MISSING_PROGRAM.test(detail) ? FAILURE_NO_SYSTEMCTL : FAILURE_START, errorDetail: detail };
  }
  const logged = DETAILS_IN_LOG.exec(text);
  if (logged) return { error: logged[1].replace(/\.?$/, ".") + FAILURE_SEE_LOG, errorDetail: logged[2] };
  return plain(text !== "" ? text : TEXT_SOMETHING_WRONG);
}

/** The text for a failed step of a connect. */
export const lanErrorText = (failure: unknown): string => lanFailure(failure).error;

/** Refresh wait used when the service names none that can be used, and after a failed refresh. */
export const REFRESH_FALLBACK_S = 30;
/** The longest wait a page timer takes; longer ones fire at once. */
export const MAX_TIMER_MS = 2_147_483_647;

/** Milliseconds until the ticket refresh: a missing, non-finite or non-positive `refreshIn` counts as 30 s. */
export function refreshDelayMs(refreshIn: unknown): number {
  const seconds =
    typeof refreshIn === "number" && Number.isFinite(refreshIn) && refreshIn > 0 ? refreshIn : REFRESH_FALLBACK_S;
  return Math.min(seconds * 1000, MAX_TIMER_MS);
}
