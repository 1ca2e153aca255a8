// The lobby vocabularies: codes as the web service sends them, with their Persian labels, icons and colours.
import { Crosshair, Flame, Heart, Shield, Swords, type LucideIcon } from "lucide-react";

export const POSITIONS = ["POS1", "POS2", "POS3", "POS4", "POS5"] as const;
export type Position = (typeof POSITIONS)[number];

const POSITION_LABELS: Record<Position, string> = {
  POS1: "کری",
  POS2: "مید",
  POS3: "آفلین",
  POS4: "ساپورت نرم",
  POS5: "ساپورت سخت",
};

const POSITION_ICONS: Record<Position, LucideIcon> = {
  POS1: Swords,
  POS2: Flame,
  POS3: Shield,
  POS4: Crosshair,
  POS5: Heart,
};

export const isPosition = (code: unknown): code is Position =>
  typeof code === "string" && (POSITIONS as readonly string[]).includes(code);

export const positionLabel = (code: string): string => (isPosition(code) ? POSITION_LABELS[code] : code);
export const positionIcon = (code: string): LucideIcon => (isPosition(code) ? POSITION_ICONS[code] : Swords);
/** "POS " and the position's digit. */
export const positionShort = (code: string): string => (isPosition(code) ? "POS " + code.slice(3) : code);

export const REGIONS = ["EU_WEST", "EU_EAST", "RUSSIA", "DUBAI"] as const;
const REGION_LABELS: Record<string, string> = {
  EU_WEST: "اروپا غربی",
  EU_EAST: "اروپا شرقی",
  RUSSIA: "روسیه",
  DUBAI: "دبی",
};
export const regionLabel = (code: string): string => REGION_LABELS[code] ?? code;
export const regionsLabel = (codes: readonly string[]): string => codes.map(regionLabel).join("، ");

export const GAME_MODES = ["RANKED_ALL_PICK", "ALL_PICK", "TURBO", "CAPTAINS_MODE"] as const;
/** The modes a LAN lobby offers, in their order. */
export const LAN_GAME_MODES = ["ALL_PICK", "CAPTAINS_MODE", "TURBO"] as const;
const GAME_MODE_LABELS: Record<string, string> = {
  RANKED_ALL_PICK: "Ranked All Pick",
  ALL_PICK: "All Pick",
  TURBO: "Turbo",
  CAPTAINS_MODE: "Captains Mode",
};
const GAME_MODE_COLOURS: Record<string, string> = {
  RANKED_ALL_PICK: "#8e7bff",
  ALL_PICK: "#2fb8a6",
  TURBO: "#f5a524",
  CAPTAINS_MODE: "#ff5a4a",
};
export const gameModeLabel = (code: string): string => GAME_MODE_LABELS[code] ?? code;
export const gameModeColor = (code: string): string => GAME_MODE_COLOURS[code] ?? GAME_MODE_COLOURS.RANKED_ALL_PICK;

export const TEAMS = ["RADIANT", "DIRE"] as const;
const TEAM_LABELS: Record<string, string> = { RADIANT: "رادیانت", DIRE: "دایر" };
const TEAM_COLOURS: Record<string, string> = { RADIANT: "#2fb873", DIRE: "#ff5a4a" };
export const teamLabel = (code: string): string => TEAM_LABELS[code] ?? code;
export const teamColor = (code: string): string => TEAM_COLOURS[code] ?? "#8b8d98";

export const PROVIDERS = [
  "TCI",
  "IRANCELL",
  "MCI",
  "RIGHTEL",
  "SHATEL",
  "ASIATECH",
  "PARSONLINE",
  "MOBINNET",
  "HIWEB",
  "OTHER",
] as const;
export type Provider = (typeof PROVIDERS)[number];
const PROVIDER_LABELS: Record<Provider, string> = {
  TCI: "مخابرات",
  IRANCELL: "ایرانسل",
  MCI: "همراه اول",
  RIGHTEL: "رایتل",
  SHATEL: "شاتل",
  ASIATECH: "آسیاتک",
  PARSONLINE: "پارسآنلاین",
  MOBINNET: "مبیننت",
  HIWEB: "هایوب",
  OTHER: "سایر",
};
export const isProvider = (code: unknown): code is Provider =>
  typeof code === "string" && (PROVIDERS as readonly string[]).includes(code);
/** A code outside the list shows as "other"; a missing one as a dash. */
export const providerLabel = (code: string | null | undefined): string =>
  !code ? "—" : isProvider(code) ? PROVIDER_LABELS[code] : PROVIDER_LABELS.OTHER;

export const VOICE_OPTIONS = ["TEAMSPEAK", "STEAM", "LINK"] as const;
export type VoiceOption = (typeof VOICE_OPTIONS)[number];
export const VOICE_OPTION_LABELS: Record<VoiceOption, string> = {
  TEAMSPEAK: "تیماسپیک",
  STEAM: "گروه استیم",
  LINK: "لینک خودم",
};
