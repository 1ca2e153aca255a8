// The rank vocabulary: labels and colours.
export const RANKS = [
  "UNRANKED",
  "HERALD",
  "GUARDIAN",
  "CRUSADER",
  "ARCHON",
  "LEGEND",
  "ANCIENT",
  "DIVINE",
  "IMMORTAL",
] as const;
export type Rank = (typeof RANKS)[number];

/** The ranks a bracket can be chosen for, lowest first. */
export const BRACKET_RANKS = RANKS.filter((r) => r !== "UNRANKED");

const LABELS: Record<Rank, string> = {
  UNRANKED: "بدون رنک",
  HERALD: "Herald",
  GUARDIAN: "Guardian",
  CRUSADER: "Crusader",
  ARCHON: "Archon",
  LEGEND: "Legend",
  ANCIENT: "Ancient",
  DIVINE: "Divine",
  IMMORTAL: "Immortal",
};

const COLOURS: Record<Rank, string> = {
  UNRANKED: "#8b8d98",
  HERALD: "#9aa58a",
  GUARDIAN: "#7fa7a1",
  CRUSADER: "#5fb0c9",
  ARCHON: "#58c48d",
  LEGEND: "#d9c36a",
  ANCIENT: "#e0a54f",
  DIVINE: "#9b8cff",
  IMMORTAL: "#ff6a4d",
};

const isRank = (r: string): r is Rank => (RANKS as readonly string[]).includes(r);

export function rankLabel(rank: string): string {
  return isRank(rank) ? LABELS[rank] : rank;
}

export function rankColor(rank: string): string {
  return isRank(rank) ? COLOURS[rank] : COLOURS.UNRANKED;
}
