// The lobby dialogs' rules: the bodies they send (in the key order the service reads), start times and the
// validation texts.
import { toPersianDigits } from "../../shared/text/format";

/** Minutes until the start: 0 now, -1 unchanged (editing). */
export type StartChoice = number;
export const START_NOW = 0;
export const START_UNCHANGED = -1;

export interface VoiceChoice {
  hasVoice: boolean;
  /** TeamSpeak chosen */
  teamspeak: boolean;
  /** the trimmed link when the own-link option is chosen, else empty */
  link: string;
}

export interface StandardCreateForm extends VoiceChoice {
  position: string;
  gameMode: string;
  regions: string[];
  neededPositions: string[];
  description: string;
  startAt: Date | null;
}

export interface LanCreateForm extends VoiceChoice {
  hostTeam: string;
  position: string;
  gameMode: string;
  isp: string;
  autoAccept: boolean;
  partySize: number;
  description: string;
  lanTool: string;
  lanNetwork: string;
  lanPassword: string;
  lanHostAddress: string;
  startAt: Date | null;
}

/** The start time of a start choice, from the moment of the press. */
export const startTime = (choice: StartChoice, now = Date.now()): Date | null =>
  choice > 0 ? new Date(now + choice * 60_000) : null;

const voiceKeys = (v: VoiceChoice) => ({
  teamspeak: v.hasVoice && v.teamspeak,
  voiceLink: v.hasVoice && !v.teamspeak ? v.link : "",
});

const sessionKeys = (startAt: Date | null) => ({
  sessionType: startAt ? "SCHEDULED" : "NOW",
  startAt: startAt ? startAt.toISOString() : null,
});

export function standardCreateBody(f: StandardCreateForm, rank: string) {
  return {
    kind: "STANDARD",
    position: f.position,
    rank,
    gameMode: f.gameMode,
    regions: f.regions,
    neededPositions: f.neededPositions,
    hasVoice: f.hasVoice,
    ...voiceKeys(f),
    description: f.description,
    ...sessionKeys(f.startAt),
  };
}

export function lanCreateBody(f: LanCreateForm, rank: string) {
  const { sessionType, startAt } = sessionKeys(f.startAt);
  return {
    kind: "LAN",
    hostTeam: f.hostTeam,
    position: f.position,
    rank,
    gameMode: f.gameMode,
    isp: f.isp,
    autoAccept: f.autoAccept,
    partySize: f.partySize,
    hasVoice: f.hasVoice,
    ...voiceKeys(f),
    description: f.description,
    lanTool: f.lanTool,
    lanNetwork: f.lanNetwork,
    lanPassword: f.lanPassword,
    lanHostAddress: f.lanHostAddress,
    sessionType,
    startAt,
  };
}

/** The start keys of an edit: none when the start is left unchanged. */
export const editStartKeys = (choice: StartChoice, now = Date.now()) =>
  choice === START_UNCHANGED ? {} : sessionKeys(startTime(choice, now));

export interface StandardEditForm extends VoiceChoice {
  description: string;
  gameMode: string;
  regions: string[];
  position: string;
  neededPositions: string[];
  start: StartChoice;
}

export function standardEditBody(f: StandardEditForm, now = Date.now()) {
  return {
    description: f.description,
    hasVoice: f.hasVoice,
    ...voiceKeys(f),
    gameMode: f.gameMode,
    regions: f.regions,
    position: f.position,
    neededPositions: f.neededPositions,
    ...editStartKeys(f.start, now),
  };
}

export interface LanEditForm extends VoiceChoice {
  description: string;
  gameMode: string;
  isp: string;
  autoAccept: boolean;
  partySize: number;
  lanTool: string;
  lanNetwork: string;
  lanPassword: string;
  lanHostAddress: string;
  start: StartChoice;
}

export function lanEditBody(f: LanEditForm, now = Date.now()) {
  return {
    description: f.description,
    gameMode: f.gameMode,
    isp: f.isp,
    autoAccept: f.autoAccept,
    partySize: f.partySize,
    hasVoice: f.hasVoice,
    ...voiceKeys(f),
    lanTool: f.lanTool,
    lanNetwork: f.lanNetwork,
    lanPassword: f.lanPassword,
    lanHostAddress: f.lanHostAddress,
    ...editStartKeys(f.start, now),
  };
}

export const DESCRIPTION_MIN = 10;
export const DESCRIPTION_MAX = 300;
export const LINK_MAX = 300;

export const TEXT_NO_REGION = "حداقل یه سرور انتخاب کن.";
export const TEXT_NO_NEEDED = "بگو دنبال چه پوزیشنهایی هستی.";
export const TEXT_NO_PROVIDER = "اپراتور اینترنتت رو انتخاب کن؛ هماپراتوریها پینگ بهتری با هم دارن.";
export const textTooFewSeats = (memberCount: number) =>
  "الان " + toPersianDigits(memberCount) + " نفر توی پارتی هستن؛ ظرفیت کمتر نمیشه.";
export const TEXT_SHORT_DESCRIPTION = "یه توضیح کوتاه بنویس (حداقل " + toPersianDigits(DESCRIPTION_MIN) + " حرف).";

export interface StandardErrors {
  regions?: string;
  needed?: string;
  description?: string;
}

const descriptionError = (d: string) => (d.trim().length < DESCRIPTION_MIN ? TEXT_SHORT_DESCRIPTION : undefined);

/** memberCount: the lobby's members when editing (host included), none when creating. */
export function standardErrors(
  f: { regions: string[]; neededPositions: string[]; description: string },
  memberCount?: number,
): StandardErrors {
  const e: StandardErrors = {};
  if (f.regions.length === 0) e.regions = TEXT_NO_REGION;
  if (f.neededPositions.length === 0) e.needed = TEXT_NO_NEEDED;
  else if (memberCount !== undefined && f.neededPositions.length < Math.max(1, memberCount - 1)) {
    e.needed = textTooFewSeats(memberCount);
  }
  const d = descriptionError(f.description);
  if (d) e.description = d;
  return e;
}

export interface LanErrors {
  isp?: string;
  description?: string;
}

export function lanErrors(f: { isp: string | null; description: string }): LanErrors {
  const e: LanErrors = {};
  if (!f.isp) e.isp = TEXT_NO_PROVIDER;
  const d = descriptionError(f.description);
  if (d) e.description = d;
  return e;
}

export const hasErrors = (e: object): boolean => Object.values(e).some(Boolean);
