import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

const PERSIAN_DIGITS = "۰۱۲۳۴۵۶۷۸۹";

export function toPersianDigits(value: string | number): string {
  return String(value).replace(/[0-9]/g, (d) => PERSIAN_DIGITS[Number(d)]);
}

/**
 * What stands between two parts of one line (a place and a time, an order's number and its date, a label and an
 * amount). A middle dot is not used: beside Persian digits it reads as the digit zero ("۲۲ · ۱" as "۲۲۰۱"), and a
 * vertical bar reads as the digit one; a dash is neither.
 */
export const SEPARATOR = " — ";

/** What a number or time that is missing or unreadable shows. */
export const TEXT_MISSING = "—";

const readable = (n: unknown): n is number => typeof n === "number" && Number.isFinite(n);

export function formatPersianNumber(n: number | null | undefined): string {
  return readable(n) ? n.toLocaleString("fa-IR") : TEXT_MISSING;
}

export function relativeTime(ms: number, now = Date.now()): string {
  if (!readable(ms)) return TEXT_MISSING;
  const minutes = Math.floor((now - ms) / 60_000);
  if (minutes < 1) return "همین الان";
  if (minutes < 60) return toPersianDigits(minutes) + " دقیقه پیش";
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return toPersianDigits(hours) + " ساعت پیش";
  return toPersianDigits(Math.floor(hours / 24)) + " روز پیش";
}

export function clockTime(ms: number): string {
  if (!readable(ms)) return TEXT_MISSING;
  return new Date(ms).toLocaleTimeString("fa-IR", { hour: "2-digit", minute: "2-digit", hour12: false });
}

export function classNames(...parts: ClassValue[]): string {
  return twMerge(clsx(parts));
}

/**
 * What a composer keeps once a send of `sent` (its text as it stood when sent) succeeded: what was typed after it
 * meanwhile. A text changed inside the sent part is kept whole, so nothing typed is lost.
 */
export function textAfterSend(current: string, sent: string): string {
  return current.startsWith(sent) ? current.slice(sent.length).replace(/^\s+/, "") : current;
}
