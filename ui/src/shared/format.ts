import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

const PERSIAN_DIGITS = "۰۱۲۳۴۵۶۷۸۹";

export function toPersianDigits(value: string | number): string {
  return String(value).replace(/[0-9]/g, (d) => PERSIAN_DIGITS[Number(d)]);
}

export function formatPersianNumber(n: number): string {
  return n.toLocaleString("fa-IR");
}

export function relativeTime(ms: number, now = Date.now()): string {
  const minutes = Math.floor((now - ms) / 60_000);
  if (minutes < 1) return "همین الان";
  if (minutes < 60) return toPersianDigits(minutes) + " دقیقه پیش";
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return toPersianDigits(hours) + " ساعت پیش";
  return toPersianDigits(Math.floor(hours / 24)) + " روز پیش";
}

export function clockTime(ms: number): string {
  return new Date(ms).toLocaleTimeString("fa-IR", { hour: "2-digit", minute: "2-digit", hour12: false });
}

export function classNames(...parts: ClassValue[]): string {
  return twMerge(clsx(parts));
}
