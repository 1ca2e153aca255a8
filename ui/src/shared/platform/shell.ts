// The one place that knows how the page talks to the desktop shell: the transport.
//
// Contract with the shell: before any page script runs, the shell defines `window.__VARKOLIN__` with
//   invoke(cmd: string, args?: object) => Promise<unknown>
//       calls a back-end command (`session_token_get`, `live_set_sound`, …) or a shell command named
//       "plugin:<group>|<command>" (`plugin:window|minimize`, `plugin:opener|open_url`, …); resolves with the
//       JSON result, rejects with the error text.
//   listen(event: string, handler: (payload: unknown) => void) => (() => void) | Promise<() => void>
//       subscribes to a named event (`deep-link://new-url`, `notification://open`, …); the handler gets the
//       event's JSON payload; the returned function ends the subscription.
// Without that object the page is in an ordinary browser: every desktop-only feature is off. Browser tests put a
// recording fake in its place before the page loads. The names, arguments and results are typed in commands.ts and
// listed in ui/README.md.
import type {
  CommandArgList,
  CommandName,
  CommandResult,
  EventName,
  Events,
  PopupCommandName,
  ProgramCommandName,
} from "./commands";
import { EVENT_CHECKS, RESULT_READERS } from "./shellReplies";

export interface ShellBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): (() => void) | Promise<() => void>;
}

declare global {
  interface Window {
    __VARKOLIN__?: ShellBridge;
  }
}

function bridge(): ShellBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__VARKOLIN__;
}

/** Fixed when the page loads. */
export const inDesktopShell: boolean = bridge() !== undefined;

const userAgent = typeof navigator === "undefined" ? "" : navigator.userAgent;
export const isMac = /Macintosh|Mac OS X/.test(userAgent);
/** The Linux edition: texts that name a Windows feature show its Linux counterpart. */
export const isLinux = !isMac && /Linux|X11/.test(userAgent) && !/Android/.test(userAgent);
export const modifierKeyLabel = isMac ? "⌘" : "Ctrl";

export class ShellUnavailableError extends Error {
  constructor(cmd: string) {
    super(`not in the desktop shell: ${cmd}`);
    this.name = "ShellUnavailableError";
  }
}

/** Calls a command of the back end or of the shell; fails outside the shell. */
export async function invoke<C extends CommandName>(cmd: C, ...args: CommandArgList<C>): Promise<CommandResult<C>> {
  const b = bridge();
  if (!b) throw new ShellUnavailableError(cmd);
  const [a] = args as [Record<string, unknown>?];
  const read: (answer: unknown) => CommandResult<C> = RESULT_READERS[cmd];
  return read(await b.invoke(cmd, a ?? {}));
}

/** The program's own commands only: what every window may call. */
export const invokeProgram: <C extends ProgramCommandName>(
  cmd: C,
  ...args: CommandArgList<C>
) => Promise<CommandResult<C>> = invoke;

/** What the popup window may call: the program's own commands; of the shell's, none (its page only listens). */
export const invokeFromPopup: <C extends PopupCommandName>(
  cmd: C,
  ...args: CommandArgList<C>
) => Promise<CommandResult<C>> = invoke;

/** Subscribes to a shell event; outside the shell nothing ever arrives. */
export async function listen<E extends EventName>(
  event: E,
  handler: (payload: Events[E]) => void,
): Promise<() => void> {
  const b = bridge();
  if (!b) return () => {};
  const valid: (payload: unknown) => payload is Events[E] = EVENT_CHECKS[event];
  const unlisten = await b.listen(event, (p) => {
    if (valid(p)) handler(p);
  });
  return typeof unlisten === "function" ? unlisten : () => {};
}

/**
 * Subscribes for a component's lifetime: the returned function ends the subscription, also when the
 * subscription itself completes only after it was called.
 */
export function subscribe<E extends EventName>(event: E, handler: (payload: Events[E]) => void): () => void {
  let ended = false;
  let stop: (() => void) | undefined;
  listen(event, (p) => {
    if (!ended) handler(p);
  }).then(
    (u) => {
      if (ended) u();
      else stop = u;
    },
    () => {},
  );
  return () => {
    ended = true;
    stop?.();
  };
}

// Schemes the system browser may be asked to open. ts3server opens the voice program for lobby voice links.
const EXTERNAL_SCHEMES = new Set(["http:", "https:", "mailto:", "tel:", "ts3server:"]);

export function isOpenableUrl(url: string): boolean {
  try {
    return EXTERNAL_SCHEMES.has(new URL(url).protocol);
  } catch {
    return false;
  }
}

/** Opens a URL in the system browser (a new tab outside the shell). Other schemes are refused. */
export async function openExternal(url: string): Promise<void> {
  if (!isOpenableUrl(url)) throw new Error(`refused to open ${url}`);
  if (inDesktopShell) {
    await invoke("plugin:opener|open_url", { url });
    return;
  }
  window.open(url, "_blank", "noopener,noreferrer");
}

export function isWindowInactive(): boolean {
  return document.hidden || !document.hasFocus();
}
