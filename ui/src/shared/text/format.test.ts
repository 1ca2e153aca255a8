import { describe, expect, it } from "vitest";
import { classNames, clockTime, formatPersianNumber, relativeTime, toPersianDigits } from "./format";

describe("Persian digits and numbers", () => {
  it.each([
    [7, "۷"],
    ["0123456789", "۰۱۲۳۴۵۶۷۸۹"],
    ["v0.5.0", "v۰.۵.۰"],
    ["بدون عدد", "بدون عدد"],
  ])("toPersianDigits(%j)", (input, want) => {
    expect(toPersianDigits(input)).toBe(want);
  });

  it.each([
    [1234567, "۱٬۲۳۴٬۵۶۷"],
    [0, "۰"],
    [99, "۹۹"],
  ])("formatPersianNumber(%d)", (n, want) => {
    expect(formatPersianNumber(n)).toBe(want);
  });
});

describe("times", () => {
  const now = Date.UTC(2026, 5, 1, 12, 0, 0);
  const min = 60_000;
  it.each([
    [now + 5 * min, "همین الان"],
    [now, "همین الان"],
    [now - 59_999, "همین الان"],
    [now - min, "۱ دقیقه پیش"],
    [now - 59 * min, "۵۹ دقیقه پیش"],
    [now - 60 * min, "۱ ساعت پیش"],
    [now - (24 * 60 - 1) * min, "۲۳ ساعت پیش"],
    [now - 25 * 60 * min, "۱ روز پیش"],
    [now - 49 * 60 * min, "۲ روز پیش"],
  ])("relativeTime(%d)", (t, want) => {
    expect(relativeTime(t, now)).toBe(want);
  });

  it("clockTime is two-digit 24-hour time in Persian digits", () => {
    const t = new Date(2026, 0, 2, 21, 5).getTime();
    expect(clockTime(t)).toBe("۲۱:۰۵");
    expect(clockTime(new Date(2026, 0, 2, 7, 9).getTime())).toBe("۰۷:۰۹");
  });
});

describe("classNames", () => {
  it("joins parts and lets a later Tailwind class win", () => {
    expect(classNames("px-2 py-1", { hidden: false, block: true }, ["text-sm"], "px-4")).toBe(
      "py-1 block text-sm px-4",
    );
  });
});

describe("missing or unreadable numbers and times", () => {
  // a score the service left out, a date text nobody can read
  it.each([
    ["formatPersianNumber(undefined)", () => formatPersianNumber(undefined)],
    ["formatPersianNumber(null)", () => formatPersianNumber(null)],
    ["formatPersianNumber(NaN)", () => formatPersianNumber(Number.NaN)],
    ["relativeTime of an unreadable date", () => relativeTime(Date.parse("not a date"))],
    ["clockTime of an unreadable date", () => clockTime(Date.parse(""))],
  ])("%s shows a dash", (_, shown) => {
    expect(shown()).toBe("—");
  });
});
