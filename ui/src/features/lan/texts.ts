// What the LAN connection says to the player, and the pure rules that pick a text or a wait.
import { TEXT_SOMETHING_WRONG } from "../../shared/action";

export const TEXT_DESKTOP_ONLY = "شبکهٔ وارکولین فقط توی اپ لینوکس کار میکنه.";

const REASON_REVOKED = "دیگه توی این لابی نیستی؛ اتصال شبکه قطع شد.";
const REASON_CLOSED = "شبکهٔ وارکولین فعلاً خاموش شد. با برنامهٔ LAN خودت (مثل PacketRaft) و اطلاعات شبکهٔ لابی ادامه بده.";
const REASON_EXPIRED = "اعتبار اتصال تموم شد؛ دوباره «وصل شو» رو بزن.";
const REASON_ADAPTER = "کارت شبکهٔ مجازی ساخته نشد. اپ رو ببند و دوباره باز کن؛ اگه درست نشد به پشتیبانی خبر بده.";
const REASON_UNREACHABLE = "به شبکهٔ وارکولین نرسیدیم؛ اینترنتت رو چک کن و دوباره امتحان کن.";
const REASON_REFUSED = "شبکه اتصال رو قبول نکرد؛ دوباره امتحان کن.";

const ERROR_CANCELLED = "بدون اجازهٔ سیستم نمیشه شبکه رو نصب کرد. دوباره بزن و توی پنجرهٔ سیستم رمز کاربرت رو وارد کن.";
const ERROR_NOT_INSTALLED = "شبکهٔ وارکولین روی این کامپیوتر نصب نیست؛ دوباره «وصل شو» رو بزن.";

/** The text for the reason a LAN service status in state error gives. */
export function lanReasonText(reason: string | null | undefined): string {
  if (reason === "revoked") return REASON_REVOKED;
  if (reason === "closed") return REASON_CLOSED;
  if (reason === "expired") return REASON_EXPIRED;
  if (reason?.startsWith("adapter")) return REASON_ADAPTER;
  if (reason?.startsWith("unreachable")) return REASON_UNREACHABLE;
  return REASON_REFUSED;
}

/** The text for a failed step of a connect: an error's message, or the failure's own text. */
export function lanErrorText(failure: unknown): string {
  const text = failure instanceof Error ? failure.message : typeof failure === "string" ? failure : "";
  if (text === "cancelled") return ERROR_CANCELLED;
  if (text === "not_installed") return ERROR_NOT_INSTALLED;
  return text !== "" ? text : TEXT_SOMETHING_WRONG;
}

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
