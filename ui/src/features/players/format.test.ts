import { describe, expect, it } from "vitest";
import { matchTimeLine, meterPercent, profileTiles, winsLine } from "./format";
import type { PlayerProfile, RecentMatch } from "./types";
import { COMMEND_TYPES, REPORT_CATEGORIES, REPORT_REASONS, scoreGrade } from "./vocab";

const profile = (over: Partial<PlayerProfile> = {}): PlayerProfile => ({
  id: 5,
  displayName: "نیما",
  avatarUrl: null,
  rank: "LEGEND",
  rankVerification: "VERIFIED",
  mainPosition: "POS2",
  isSelf: false,
  online: true,
  bio: "",
  friend: { state: "NONE", requestId: null },
  blockedByMe: false,
  syncable: true,
  steamProfileUrl: null,
  dotaStats: { stale: false, wins: 1234, losses: 1000, winRate: 55, heroesPlayed: [], matches: [] },
  stats: { teammatesFound: 12 },
  commends: { total: 1500 },
  behaviorScore: 10_000,
  communicationScore: 4_999,
  ...over,
});

describe("scoreGrade", () => {
  it.each([
    [12_000, "عالی", "success"],
    [10_000, "عالی", "success"],
    [9_999, "خوب", "accent"],
    [8_000, "خوب", "accent"],
    [7_999, "متوسط", "warning"],
    [5_000, "متوسط", "warning"],
    [4_999, "ضعیف", "danger"],
    [0, "ضعیف", "danger"],
  ])("%i is %s (%s)", (score, label, tone) => {
    expect(scoreGrade(score)).toEqual({ label, tone });
  });
});

describe("profile tiles", () => {
  it("reads the statistics, teammates and both scores", () => {
    expect(profileTiles(profile())).toEqual([
      { label: "نرخ برد", value: "۵۵٪", caption: "۱٬۲۳۴ برد — ۱٬۰۰۰ باخت", meter: 0.55, tone: "success" },
      { label: "همتیمی پیدا کرده", value: "۱۲", caption: "۱٬۵۰۰ کامند", meter: null, tone: null },
      { label: "امتیاز رفتار", value: "۱۰٬۰۰۰", caption: "عالی", meter: 10_000 / 12_000, tone: "success" },
      { label: "امتیاز ارتباط", value: "۴٬۹۹۹", caption: "ضعیف", meter: 4_999 / 12_000, tone: "danger" },
    ]);
  });
  it.each([
    [50, "success"],
    [49, "danger"],
  ])("a win rate of %i is %s", (winRate, tone) => {
    const stats = { stale: false, wins: 1, losses: 1, winRate, heroesPlayed: [], matches: [] };
    expect(profileTiles(profile({ dotaStats: stats }))[0].tone).toBe(tone);
  });
  it("shows a dash and no meter without statistics", () => {
    expect(profileTiles(profile({ dotaStats: null }))[0]).toEqual({
      label: "نرخ برد",
      value: "—",
      caption: "",
      meter: null,
      tone: null,
    });
  });
  it.each([
    [-0.2, 0],
    [0.004, 0],
    [0.555, 56],
    [1, 100],
    [1.7, 100],
  ])("a meter of %d fills %i %%", (meter, percent) => {
    expect(meterPercent(meter)).toBe(percent);
  });
});

describe("match lines", () => {
  const now = Date.parse("2025-03-01T12:00:00Z");
  it.each([
    [2400, "2025-03-01T11:00:00Z", "۴۰ دقیقه — ۱ ساعت پیش"],
    [2369, "2025-03-01T11:59:30Z", "۳۹ دقیقه — همین الان"],
    [2370, "2025-02-27T11:00:00Z", "۴۰ دقیقه — ۲ روز پیش"],
  ])("%i seconds started %s read %j", (duration, startAt, line) => {
    expect(matchTimeLine(duration, startAt, now)).toBe(line);
  });
  it("counts the wins of the listed matches", () => {
    const m = (win: boolean) => ({ win }) as RecentMatch;
    expect(winsLine([m(true), m(false), m(true)])).toBe("۲ برد از ۳");
    expect(winsLine([])).toBe("۰ برد از ۰");
  });
});

describe("vocabularies", () => {
  it("lists the commend types in their order", () => {
    expect(COMMEND_TYPES.map((c) => c.value)).toEqual(["FRIENDLY", "FORGIVING", "TEACHING", "LEADERSHIP"]);
  });
  it("puts seven behaviour reasons before three communication ones, each with a heading", () => {
    expect(REPORT_REASONS.map((r) => r.category)).toEqual([
      ...Array<string>(7).fill("BEHAVIOR"),
      ...Array<string>(3).fill("COMMUNICATION"),
    ]);
    expect(REPORT_CATEGORIES.map((c) => c.value)).toEqual(["BEHAVIOR", "COMMUNICATION"]);
    expect(new Set(REPORT_REASONS.map((r) => r.value)).size).toBe(10);
  });
});
