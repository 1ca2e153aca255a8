// How the shop writes amounts, percentages, dates, countdowns and addresses.
import { formatPersianNumber, TEXT_MISSING, toPersianDigits } from "../../shared/text/format";
import type { ShopAddress } from "./types";

export const TOMAN = " تومان";
export const RIAL_PER_TOMAN = 10;
const NO_VALUE = TEXT_MISSING;

export function formatToman(amount: number): string {
  return formatPersianNumber(amount) + TOMAN;
}

export function formatPercent(value: number): string {
  return formatPersianNumber(value) + "٪";
}

function validDate(time: string | null | undefined): Date | undefined {
  if (!time) return undefined;
  const d = new Date(time);
  return Number.isNaN(d.getTime()) ? undefined : d;
}

/** The Persian calendar date of medium length with the short time; a dash without a time. */
export function formatDateTime(time: string | null | undefined): string {
  const d = validDate(time);
  return d ? d.toLocaleString("fa-IR", { dateStyle: "medium", timeStyle: "short" }) : NO_VALUE;
}

/** The locale's default date form. */
export function formatDate(time: string | null | undefined): string {
  const d = validDate(time);
  return d ? d.toLocaleDateString("fa-IR") : NO_VALUE;
}

/** Minutes, a colon and two-digit seconds, in Persian digits. */
export function formatCountdown(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return toPersianDigits(`${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`);
}

export type AddressParts = Pick<ShopAddress, "province" | "city" | "district" | "address" | "plaque" | "unit">;

/** One line of a delivery address; empty parts are left out. */
export function addressLine(a: AddressParts): string {
  return [a.province, a.city, a.district, a.address, a.plaque ? "پلاک " + a.plaque : "", a.unit ? "واحد " + a.unit : ""]
    .filter((p): p is string => typeof p === "string" && p.trim() !== "")
    .join("، ");
}

/** A URL from the web service that may be shown and opened: absolute http or https only. */
export function webUrl(url: string | null | undefined): string | undefined {
  if (!url) return undefined;
  try {
    const u = new URL(url);
    return u.protocol === "http:" || u.protocol === "https:" ? u.href : undefined;
  } catch {
    return undefined;
  }
}
