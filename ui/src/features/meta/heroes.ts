// Hero statistics as the web service sends them, and the pure rules of the meta screen: positions guessed from
// roles, tiers, bars and tones, ranking and display order.
import { isId, isRecord, listOf, num, numOrNull, record, text, textOrNull, texts } from "../../shared/platform/guard";
import { SEPARATOR } from "../../shared/text/format";

export interface HeroMeta {
  id: number;
  name: string;
  img: string | null;
  roles: string[];
  primaryAttr: string;
  attackType: string;
  winRate: number;
  pickRate: number;
  picks: number;
}

export interface BracketRate {
  bracket: string;
  winRate: number;
  picks: number;
}

export interface BuildItem {
  id: number;
  name: string;
  img: string | null;
  cost?: number | null;
  count: number;
}

export interface ItemBuildPhase {
  phase: string;
  items: BuildItem[];
}

export interface HeroDetail {
  name: string;
  img: string | null;
  overallWinRate: number;
  pro: { picks: number; winRate: number; bans: number };
  byBracket: BracketRate[];
  itemBuild: ItemBuildPhase[];
}

/** The cache and query key of a bracket: the rank in lower case, or "all" for every bracket. */
export function bracketKey(rank: string | null): string {
  return rank ? rank.toLowerCase() : "all";
}

const ATTR_LABELS: Record<string, string> = { str: "قدرت", agi: "چابکی", int: "هوش", all: "همهکاره" };
const ATTACK_LABELS: Record<string, string> = { Melee: "نزدیکزن", Ranged: "دوربرد" };

/** The hero's attribute and attack type as one line; unknown values are shown as they come, missing ones left out. */
export function heroKindLine(primaryAttr: string | null | undefined, attackType: string | null | undefined): string {
  const parts = [
    primaryAttr ? (ATTR_LABELS[primaryAttr] ?? primaryAttr) : "",
    attackType ? (ATTACK_LABELS[attackType] ?? attackType) : "",
  ];
  return parts.filter((p) => p !== "").join(SEPARATOR);
}

export type SortKey = "winRate" | "pickRate" | "picks";
export const SORT_KEYS: readonly SortKey[] = ["winRate", "pickRate", "picks"];
export const SORT_LABELS: Record<SortKey, string> = { winRate: "وینریت", pickRate: "پیکریت", picks: "تعداد بازی" };

export type Tier = "S" | "A" | "B" | "C";
export const TIER_COLOURS: Record<Tier, string> = { S: "#ff453a", A: "#ff9f0a", B: "#30d158", C: "#8e8e93" };

const TIER_LIMITS: ReadonlyArray<[number, Tier]> = [
  [0.1, "S"],
  [0.3, "A"],
  [0.7, "B"],
];

/** The tier of the hero at `index` of the win-rate order of `count` heroes. */
export function heroTier(index: number, count: number): Tier {
  const r = index / Math.max(1, count);
  return TIER_LIMITS.find(([limit]) => r <= limit)?.[1] ?? "C";
}

/** The positions a hero is taken to fit, from its roles, in position order. */
export function positionsFromRoles(roles: readonly string[]): string[] {
  const has = (role: string) => roles.includes(role);
  const support = has("Support");
  const control = has("Initiator") || has("Disabler");
  const fits: Array<[string, boolean]> = [
    ["POS1", has("Carry")],
    ["POS2", has("Nuker") && !support],
    ["POS3", (has("Initiator") || has("Durable")) && !support],
    ["POS4", support && control],
    ["POS5", support && !control],
  ];
  return fits.filter(([, fit]) => fit).map(([pos]) => pos);
}

const BAR_FLOOR_RATE = 42;
const BAR_SPAN_RATE = 18;
const BAR_MIN_PERCENT = 6;

/** The width of a win-rate bar, in percent of the bar. */
export function winRateBarWidth(rate: number): number {
  const width = ((rate - BAR_FLOOR_RATE) / BAR_SPAN_RATE) * 100;
  return Math.min(100, Math.max(BAR_MIN_PERCENT, width));
}

const GOOD_RATE = 52;
const BAD_RATE = 48;
export const TONE_GOOD = "var(--color-success)";
export const TONE_BAD = "#ff8a75";
export const TONE_PLAIN = "var(--color-text)";

export function winRateTone(rate: number): string {
  if (rate >= GOOD_RATE) return TONE_GOOD;
  if (rate < BAD_RATE) return TONE_BAD;
  return TONE_PLAIN;
}

export interface RankedHero {
  hero: HeroMeta;
  /** none for a hero without games in the bracket: its rates say nothing */
  tier: Tier | null;
}

/**
 * The heroes that fit the position (all without one), by win rate from high to low, each with its tier in that
 * order. Tiers depend on this list only, never on the name search or the sort. Heroes without games in the bracket
 * come last, without a tier, and do not count for the others' tiers.
 */
export function rankHeroes(list: readonly HeroMeta[], position: string | null): RankedHero[] {
  const narrowed = position ? list.filter((h) => positionsFromRoles(h.roles).includes(position)) : [...list];
  const played = narrowed.filter(hasGames).sort((a, b) => b.winRate - a.winRate);
  const unplayed = narrowed.filter((h) => !hasGames(h));
  return [
    ...played.map((hero, i) => ({ hero, tier: heroTier(i, played.length) })),
    ...unplayed.map((hero) => ({ hero, tier: null })),
  ];
}

/** Whether the bracket has games of the hero; its rates mean nothing without. */
export const hasGames = (hero: Pick<HeroMeta, "picks">): boolean => hero.picks > 0;

const ROLE_LABELS: Record<string, string> = {
  Carry: "کری",
  Support: "ساپورت",
  Nuker: "نیوکر",
  Disabler: "کنترلی",
  Initiator: "شروعکننده",
  Durable: "مقاوم",
  Escape: "فرار",
  Pusher: "پوشر",
  Jungler: "جنگلر",
};

/** A role's Persian label; a role the list does not know is shown as it comes. */
export const roleLabel = (role: string): string => ROLE_LABELS[role] ?? role;

/** The rows to show: the ranked list narrowed by the name search and ordered by the sort key. */
export function displayRows(ranked: readonly RankedHero[], query: string, sort: SortKey): RankedHero[] {
  const q = query.trim().toLowerCase();
  const rows = q ? ranked.filter((r) => r.hero.name.toLowerCase().includes(q)) : [...ranked];
  // A stable sort keeps the win-rate order among equal values.
  if (sort !== "winRate") rows.sort((a, b) => b.hero[sort] - a.hero[sort]);
  return rows;
}

// Reading the service's hero replies: a hero without an id is left out, other missing fields take defaults.

export const readHeroMeta = (raw: unknown): HeroMeta | null =>
  isRecord(raw) && isId(raw.id)
    ? {
        ...raw,
        id: raw.id,
        name: text(raw.name),
        img: textOrNull(raw.img),
        roles: texts(raw.roles),
        primaryAttr: text(raw.primaryAttr),
        attackType: text(raw.attackType),
        winRate: num(raw.winRate),
        pickRate: num(raw.pickRate),
        picks: num(raw.picks),
      }
    : null;

const readBracketRate = (raw: unknown): BracketRate | null =>
  isRecord(raw) ? { bracket: text(raw.bracket), winRate: num(raw.winRate), picks: num(raw.picks) } : null;

const readBuildItem = (raw: unknown): BuildItem | null =>
  isRecord(raw) && isId(raw.id)
    ? {
        ...raw,
        id: raw.id,
        name: text(raw.name),
        img: textOrNull(raw.img),
        cost: numOrNull(raw.cost),
        count: num(raw.count, 1),
      }
    : null;

const readBuildPhase = (raw: unknown): ItemBuildPhase | null =>
  isRecord(raw) ? { phase: text(raw.phase), items: listOf(raw.items, readBuildItem) } : null;

/** One hero's details, or null when the reply is not a record. */
export function readHeroDetail(raw: unknown): HeroDetail | null {
  if (!isRecord(raw)) return null;
  const pro = record(raw.pro);
  return {
    ...raw,
    name: text(raw.name),
    img: textOrNull(raw.img),
    overallWinRate: num(raw.overallWinRate),
    pro: { picks: num(pro.picks), winRate: num(pro.winRate), bans: num(pro.bans) },
    byBracket: listOf(raw.byBracket, readBracketRate),
    itemBuild: listOf(raw.itemBuild, readBuildPhase),
  };
}
