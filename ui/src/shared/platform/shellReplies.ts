// The desktop shell's answers and events, read as the web service's replies are: every command's result and every
// event's payload goes through the reader of its name before the page uses it. A result that is not what the
// command answers fails the call with `ShellReplyError`; an event whose payload is not what the event carries is
// dropped. Commands whose result is null are not read: nothing of their answer is used.
import type {
  CommandName,
  CommandResult,
  DownloadEvent,
  EventName,
  Events,
  LanReply,
  LanSetupStatus,
  LanState,
  LanStatus,
  LanTransport,
  LiveSnapshot,
  LiveSummary,
  PopupNotice,
  UpdateOffer,
} from "./commands";
import { TEXT_SOMETHING_WRONG } from "./action";
import { isNumber, isRecord } from "./guard";

/** An answer of the shell that is not what the command answers; `cause` names the command and the field. */
export class ShellReplyError extends Error {
  constructor(what: string) {
    super(TEXT_SOMETHING_WRONG);
    this.name = "ShellReplyError";
    this.cause = what;
  }
}

const isText = (v: unknown): v is string => typeof v === "string";
const isBool = (v: unknown): v is boolean => typeof v === "boolean";
const isTextOrNull = (v: unknown): v is string | null => v === null || isText(v);
/** Absent, or passes the check. */
const absentOr =
  <T>(check: (v: unknown) => v is T) =>
  (v: unknown): v is T | undefined =>
    v === undefined || check(v);

/** A reader from a check: the value when it passes, else a `ShellReplyError` naming `what`. */
const checked =
  <T>(what: string, check: (v: unknown) => v is T) =>
  (v: unknown): T => {
    if (!check(v)) throw new ShellReplyError(what);
    return v;
  };

/** Absent or null both read as null. */
const orNull =
  <T>(what: string, check: (v: unknown) => v is T) =>
  (v: unknown): T | null => {
    if (v === undefined || v === null) return null;
    if (!check(v)) throw new ShellReplyError(what);
    return v;
  };

const nothing = (): null => null;

export const isLiveSummary = (v: unknown): v is LiveSummary =>
  isRecord(v) &&
  absentOr(isTextOrNull)(v.latestUnreadAt) &&
  absentOr(isNumber)(v.unreadNotifications) &&
  absentOr(isNumber)(v.unreadMessages) &&
  absentOr(isBool)(v.nationalInternet);

const isLiveSnapshot = (v: unknown): v is LiveSnapshot =>
  isRecord(v) && isBool(v.connected) && (v.summary === null || isLiveSummary(v.summary));

export const isPopupNotice = (v: unknown): v is PopupNotice =>
  isRecord(v) && isText(v.title) && isTextOrNull(v.body) && isTextOrNull(v.link);

const isLanSetup = (v: unknown): v is LanSetupStatus =>
  isRecord(v) &&
  isBool(v.supported) &&
  isBool(v.installed) &&
  isBool(v.running) &&
  isTextOrNull(v.bundledVersion) &&
  isTextOrNull(v.installedVersion) &&
  isBool(v.needsUpdate);

const isUpdateOffer = (v: unknown): v is UpdateOffer =>
  isRecord(v) &&
  isText(v.version) &&
  absentOr(isText)(v.currentVersion) &&
  absentOr(isTextOrNull)(v.date) &&
  absentOr(isTextOrNull)(v.body);

const isTexts = (v: unknown): v is string[] => Array.isArray(v) && v.every(isText);

const STATES: readonly unknown[] = ["idle", "connecting", "connected", "reconnecting", "error"] satisfies LanState[];
const TRANSPORTS: readonly unknown[] = ["udp", "ws"] satisfies LanTransport[];
const isState = (v: unknown): v is LanState => STATES.includes(v);
const isTransport = (v: unknown): v is LanTransport => TRANSPORTS.includes(v);
const isCount = (v: unknown): v is number => isNumber(v) && v >= 0;

/** A status field that may be absent or null, else must pass the check; absent reads as null. */
function statusField<T>(status: Record<string, unknown>, key: string, check: (v: unknown) => v is T): T | null {
  return orNull("lan_request: status." + key, check)(status[key]);
}

/** The LAN service's status, or the shell's idle one (`{state: "idle"}`): what is absent reads as null or 0. */
export function readLanStatus(v: unknown): LanStatus {
  if (!isRecord(v) || !isState(v.state)) throw new ShellReplyError("lan_request: status.state");
  return {
    version: isText(v.version) ? v.version : "",
    state: v.state,
    lobbyId: statusField(v, "lobbyId", isCount),
    address: statusField(v, "address", isText),
    transport: statusField(v, "transport", isTransport),
    rttMs: statusField(v, "rttMs", isCount),
    error: statusField(v, "error", isText),
    sent: isCount(v.sent) ? v.sent : 0,
    received: isCount(v.received) ? v.received : 0,
    dropped: isCount(v.dropped) ? v.dropped : 0,
  };
}

/** A reply line of the LAN service: the status of an `ok` reply is read whole; a failure keeps only its text. */
export function readLanReply(v: unknown): LanReply {
  if (!isRecord(v) || !isBool(v.ok)) throw new ShellReplyError("lan_request: ok");
  if (v.ok) return { ok: true, status: readLanStatus(v.status) };
  const status =
    isRecord(v.status) && isState(v.status.state) ? readLanStatus(v.status) : readLanStatus({ state: "error" });
  return { ok: false, error: isText(v.error) ? v.error : "", status };
}

/** Every command's reader. */
export const RESULT_READERS: { [C in CommandName]: (answer: unknown) => CommandResult<C> } = {
  session_token_get: orNull("session_token_get", isText),
  session_token_set: nothing,
  session_token_clear: nothing,
  session_token_remembered: checked("session_token_remembered", isBool),
  autostart_get: checked("autostart_get", isBool),
  autostart_set: nothing,
  live_snapshot: checked("live_snapshot", isLiveSnapshot),
  live_set_sound: nothing,
  live_set_volume: nothing,
  sound_preview: nothing,
  popup_current: orNull("popup_current", isPopupNotice),
  popup_dismiss: nothing,
  popup_open: nothing,
  lan_setup: checked("lan_setup", isLanSetup),
  lan_install: nothing,
  lan_request: readLanReply,
  lan_probe: orNull("lan_probe", isCount),
  "plugin:window|minimize": nothing,
  "plugin:window|unminimize": nothing,
  "plugin:window|toggle_maximize": nothing,
  "plugin:window|close": nothing,
  "plugin:window|show": nothing,
  "plugin:window|set_focus": nothing,
  "plugin:window|start_dragging": nothing,
  "plugin:window|is_maximized": checked("is_maximized", isBool),
  "plugin:window|is_minimized": checked("is_minimized", isBool),
  "plugin:window|is_visible": checked("is_visible", isBool),
  "plugin:window|is_focused": checked("is_focused", isBool),
  "plugin:tray|host_present": checked("tray host_present", isBool),
  "plugin:app|version": checked("app version", isText),
  "plugin:app|name": checked("app name", isText),
  "plugin:app|identifier": checked("app identifier", isText),
  "plugin:event|emit": nothing,
  "plugin:event|emit_to": nothing,
  "plugin:deep-link|get_current": orNull("deep-link get_current", isTexts),
  "plugin:opener|open_url": nothing,
  "plugin:updater|check": orNull("updater check", isUpdateOffer),
  "plugin:updater|download_and_install": nothing,
  "plugin:process|restart": nothing,
};

const isDownloadEvent = (v: unknown): v is DownloadEvent => {
  if (!isRecord(v) || !absentOr(isRecord)(v.data)) return false;
  const data = v.data ?? {};
  if (v.event === "Started") return data.contentLength == null || isNumber(data.contentLength);
  if (v.event === "Progress") return absentOr(isNumber)(data.chunkLength);
  return v.event === "Finished";
};

/** Every event's check: a payload that fails it is not handed on. */
export const EVENT_CHECKS: { [E in EventName]: (payload: unknown) => payload is Events[E] } = {
  "live://summary": isLiveSummary,
  "live://status": isBool,
  "popup://show": isPopupNotice,
  "notification://open": isText,
  "deep-link://new-url": isTexts,
  "updater://progress": isDownloadEvent,
  "tray://host": isBool,
};
