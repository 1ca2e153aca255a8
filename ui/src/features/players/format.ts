// How a profile's figures read: the four tiles, match lines and hero win rates.
import { formatPersianNumber, relativeTime, toPersianDigits, SEPARATOR } from "../../shared/text/format";
import type { PlayerProfile, RecentMatch } from "./types";
import { scoreGrade, SCORE_MAX, type Tone } from "./vocab";

const T = {
  winRate: "نرخ برد",
  teammates: "همتیمی پیدا کرده",
  behavior: "امتیاز رفتار",
  communication: "امتیاز ارتباط",
  wins: " برد" + SEPARATOR,
  losses: " باخت",
  commends: " کامند",
  minutes: " دقیقه" + SEPARATOR,
  winsOf: " برد از ",
  percent: "٪",
  dash: "—",
};

/** A win rate counts as good from this percentage up. */
export const GOOD_WIN_RATE = 50;

export interface StatTileView {
  label: string;
  value: string;
  caption: string;
  /** 0 to 1, or none for a tile without a meter. */
  meter: number | null;
  tone: Tone | null;
}

function scoreTile(label: string, score: number): StatTileView {
  const grade = scoreGrade(score);
  return { label, value: formatPersianNumber(score), caption: grade.label, meter: score / SCORE_MAX, tone: grade.tone };
}

export function profileTiles(p: PlayerProfile): StatTileView[] {
  const stats = p.dotaStats;
  return [
    stats
      ? {
          label: T.winRate,
          value: toPersianDigits(stats.winRate) + T.percent,
          caption: formatPersianNumber(stats.wins) + T.wins + formatPersianNumber(stats.losses) + T.losses,
          meter: stats.winRate / 100,
          tone: stats.winRate >= GOOD_WIN_RATE ? "success" : "danger",
        }
      : { label: T.winRate, value: T.dash, caption: "", meter: null, tone: null },
    {
      label: T.teammates,
      value: formatPersianNumber(p.stats?.teammatesFound ?? 0),
      caption: formatPersianNumber(p.commends?.total ?? 0) + T.commends,
      meter: null,
      tone: null,
    },
    scoreTile(T.behavior, p.behaviorScore),
    scoreTile(T.communication, p.communicationScore),
  ];
}

/** A meter's fill: clamped to 0-1, in whole percent. */
export function meterPercent(meter: number): number {
  return Math.round(Math.min(1, Math.max(0, meter)) * 100);
}

/** "<minutes> دقیقه", the separator and the relative time of a match. */
export function matchTimeLine(duration: number, startAt: string, now = Date.now()): string {
  return toPersianDigits(Math.round(duration / 60)) + T.minutes + relativeTime(Date.parse(startAt), now);
}

/** "<wins> برد از <matches>" over the listed matches. */
export function winsLine(matches: readonly RecentMatch[]): string {
  const wins = matches.filter((m) => m.win).length;
  return toPersianDigits(wins) + T.winsOf + toPersianDigits(matches.length);
}

export function percentText(rate: number): string {
  return toPersianDigits(rate) + T.percent;
}
