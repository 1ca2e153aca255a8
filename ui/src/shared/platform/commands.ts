// Every command the page may call through the desktop shell and every event it may listen to, with the shapes the
// native side reads and answers. `invoke` and `listen` (shell.ts) accept only these names and these argument objects,
// so a call the shell would refuse does not compile. Argument keys are spelled exactly as the native side reads them.

/** A command that takes no arguments. */
export type NoArgs = undefined;

// ---- The LAN service's control protocol, as `lan_request` carries it ----------------------------------------------

/** Where the relay is; an absent key and null both mean that endpoint is not given. */
export interface RelaySpec {
  ws?: string | null;
  udp?: UdpEndpoint | null;
}

export interface UdpEndpoint {
  host: string;
  /** 0 to 65535. */
  port: number;
}

/** The fields of a connect, built from the web service's ticket reply. */
export interface ConnectRequest {
  /** Unsigned 64-bit on the service's side. */
  lobbyId: number;
  /** Own virtual address, 10.77.0.x. */
  address: string;
  /** The relay admission ticket, "v1.…". */
  ticket: string;
  /** The lobby key: 32 bytes as standard base64. */
  lobbyKey: string;
  relay: RelaySpec;
}

/** One request line of the LAN service, tagged by `cmd`. */
export type LanRequest =
  | { cmd: "status" }
  | ({ cmd: "connect" } & ConnectRequest)
  | { cmd: "refresh"; ticket: string }
  | { cmd: "disconnect" };

export type LanState = "idle" | "connecting" | "connected" | "reconnecting" | "error";

export type LanTransport = "udp" | "ws";

/** The LAN service's status; absent values are null. The counters run since the service started. */
export interface LanStatus {
  version: string;
  state: LanState;
  lobbyId: number | null;
  address: string | null;
  transport: LanTransport | null;
  rttMs: number | null;
  error: string | null;
  sent: number;
  received: number;
  dropped: number;
}

/** The LAN service's reply line: `error` only when `ok` is false. */
export type LanPipeReply = { ok: true; status: LanStatus } | { ok: false; error: string; status: LanStatus };

/** The desktop client's own answer to a request other than connect while the LAN service is not running. */
export interface LanIdleReply {
  ok: true;
  status: { state: "idle" };
}

export type LanReply = LanPipeReply | LanIdleReply;

/** The answer of `lan_setup`. */
export interface LanSetupStatus {
  supported: boolean;
  installed: boolean;
  running: boolean;
  bundledVersion: string | null;
  installedVersion: string | null;
  needsUpdate: boolean;
}

// ---- Live feed and notification popup ----------------------------------------------------------------------------

/** A summary of the web service's live event stream, passed on as the service sent it. */
export interface LiveSummary {
  latestUnreadAt?: string | null;
  unreadNotifications?: number;
  unreadMessages?: number;
  party?: unknown;
  nationalInternet?: boolean;
  lanNetwork?: unknown;
  [key: string]: unknown;
}

/** The answer of `live_snapshot`. */
export interface LiveSnapshot {
  connected: boolean;
  summary: LiveSummary | null;
}

/** The notification the corner popup shows. */
export interface PopupNotice {
  title: string;
  body: string | null;
  link: string | null;
}

// ---- Updates -----------------------------------------------------------------------------------------------------

/** An update the shell's updater offers (only a later version than the running one). */
export interface UpdateOffer {
  version: string;
  currentVersion?: string;
  date?: string | null;
  body?: string | null;
  [key: string]: unknown;
}

/** An event of the shell's download, delivered as `updater://progress`. */
export type DownloadEvent =
  | { event: "Started"; data?: { contentLength?: number | null } }
  | { event: "Progress"; data?: { chunkLength?: number } }
  | { event: "Finished"; data?: unknown };

// ---- The command map ---------------------------------------------------------------------------------------------

/** The program's own commands; every window may call them. */
export interface ProgramCommands {
  session_token_get: { args: NoArgs; result: string | null };
  session_token_set: { args: { token: string }; result: null };
  session_token_clear: { args: NoArgs; result: null };
  /** False when a sign-in lasts for this run only (no keyring to keep the token). */
  session_token_remembered: { args: NoArgs; result: boolean };
  autostart_get: { args: NoArgs; result: boolean };
  autostart_set: { args: { enabled: boolean }; result: null };
  live_snapshot: { args: NoArgs; result: LiveSnapshot };
  live_set_sound: { args: { enabled: boolean }; result: null };
  /** A whole number from 0 to 255; above 100 counts as 100. */
  live_set_volume: { args: { volume: number }; result: null };
  /** A whole number from 0 to 255; above 100 counts as 100. */
  sound_preview: { args: { volume: number }; result: null };
  popup_current: { args: NoArgs; result: PopupNotice | null };
  popup_dismiss: { args: NoArgs; result: null };
  popup_open: { args: NoArgs; result: null };
  lan_setup: { args: NoArgs; result: LanSetupStatus };
  /** Fails with "cancelled" when the user declines the authentication prompt. */
  lan_install: { args: NoArgs; result: null };
  /** Fails with "not_installed" for a connect while the service is not installed. */
  lan_request: { args: { request: LanRequest }; result: LanReply };
  /** The relay's UDP endpoint; the median round-trip time in whole milliseconds, or null. */
  lan_probe: { args: { host: string; port: number }; result: number | null };
}

/** The commands of the shell itself, "plugin:<group>|<command>"; granted to the main window only. */
export interface ShellCommands {
  "plugin:window|minimize": { args: NoArgs; result: null };
  "plugin:window|unminimize": { args: NoArgs; result: null };
  "plugin:window|toggle_maximize": { args: NoArgs; result: null };
  "plugin:window|close": { args: NoArgs; result: null };
  "plugin:window|show": { args: NoArgs; result: null };
  "plugin:window|set_focus": { args: NoArgs; result: null };
  /** Only while a mouse button is held down in the window. */
  "plugin:window|start_dragging": { args: NoArgs; result: null };
  "plugin:window|is_maximized": { args: NoArgs; result: boolean };
  "plugin:window|is_minimized": { args: NoArgs; result: boolean };
  "plugin:window|is_visible": { args: NoArgs; result: boolean };
  "plugin:window|is_focused": { args: NoArgs; result: boolean };
  /** Whether a tray host runs: closing the main window then keeps the program in the tray, else it ends it. */
  "plugin:tray|host_present": { args: NoArgs; result: boolean };
  "plugin:app|version": { args: NoArgs; result: string };
  "plugin:app|name": { args: NoArgs; result: string };
  "plugin:app|identifier": { args: NoArgs; result: string };
  "plugin:event|emit": { args: { event: string; payload?: unknown }; result: null };
  "plugin:event|emit_to": { args: { target: string; event: string; payload?: unknown }; result: null };
  /** The `varkolin:` URLs the program was started with. */
  "plugin:deep-link|get_current": { args: NoArgs; result: string[] | null };
  /** http, https, mailto, tel and ts3server URLs only. */
  "plugin:opener|open_url": { args: { url: string }; result: null };
  /** `timeout` in milliseconds, up to 600,000. */
  "plugin:updater|check": { args: { timeout?: number }; result: UpdateOffer | null };
  "plugin:updater|download_and_install": { args: { version: string }; result: null };
  "plugin:process|restart": { args: NoArgs; result: null };
}

export type Commands = ProgramCommands & ShellCommands;
export type CommandName = keyof Commands;
export type ProgramCommandName = keyof ProgramCommands;
/** What the popup window may call: the program's commands; of the shell's, none (its page only listens). */
export type PopupCommandName = ProgramCommandName;

export type CommandArgs<C extends CommandName> = Commands[C]["args"];
export type CommandResult<C extends CommandName> = Commands[C]["result"];

/**
 * The argument list of a call: nothing for a command without arguments, else its argument object. It distributes
 * over a union of names, so that an unknown name is reported as such rather than as a wrong number of arguments.
 */
export type CommandArgList<C extends CommandName> = C extends CommandName
  ? CommandArgs<C> extends NoArgs
    ? []
    : [args: CommandArgs<C>]
  : never;

// ---- Events ------------------------------------------------------------------------------------------------------

export interface Events {
  /** Every summary of the live event stream, to every window. */
  "live://summary": LiveSummary;
  /** Whether the live event stream is connected, at each change. */
  "live://status": boolean;
  /** A new notice while the popup window is open, to that window only. */
  "popup://show": PopupNotice;
  /** The site path of a clicked popup notice's link, to the main window. */
  "notification://open": string;
  /** `varkolin:` URLs handed to the running program. */
  "deep-link://new-url": string[];
  "updater://progress": DownloadEvent;
  /** Whether a tray host runs, at each change (`plugin:tray|host_present`), to the main window. */
  "tray://host": boolean;
}

export type EventName = keyof Events;
