// The one place that knows how the page talks to the desktop shell.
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
// recording fake in its place before the page loads. The full list of names is in ui/README.md.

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
export async function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const b = bridge();
  if (!b) throw new ShellUnavailableError(cmd);
  return (await b.invoke(cmd, args ?? {})) as T;
}

/** Subscribes to a shell event; outside the shell nothing ever arrives. */
export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const b = bridge();
  if (!b) return () => {};
  const unlisten = await b.listen(event, (p) => handler(p as T));
  return typeof unlisten === "function" ? unlisten : () => {};
}

/**
 * Subscribes for a component's lifetime: the returned function ends the subscription, also when the
 * subscription itself completes only after it was called.
 */
export function subscribe<T = unknown>(event: string, handler: (payload: T) => void): () => void {
  let ended = false;
  let stop: (() => void) | undefined;
  listen<T>(event, (p) => {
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

// Window controls of the page's own window (nothing outside the shell).
export const windowControls = {
  minimize: () => void invoke("plugin:window|minimize").catch(() => {}),
  toggleMaximize: () => void invoke("plugin:window|toggle_maximize").catch(() => {}),
  close: () => void invoke("plugin:window|close").catch(() => {}),
  startDragging: () => void invoke("plugin:window|start_dragging").catch(() => {}),
  isMaximized: async (): Promise<boolean> => (inDesktopShell ? Boolean(await invoke("plugin:window|is_maximized")) : false),
};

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

// Sound settings pushed to the back end; failures do not matter.
export function syncSoundEnabled(enabled: boolean): void {
  if (inDesktopShell) invoke("live_set_sound", { enabled }).catch(() => {});
}

export function syncSoundVolume(volume: number): void {
  if (inDesktopShell) invoke("live_set_volume", { volume: clampVolume(volume) }).catch(() => {});
}

export function previewSound(volume: number): void {
  if (inDesktopShell) invoke("sound_preview", { volume: clampVolume(volume) }).catch(() => {});
}

function clampVolume(v: number): number {
  return Math.min(100, Math.max(0, Math.round(Number.isFinite(v) ? v : 0)));
}

/** Whether a signed-in session outlives the program (false without a keyring: kept for this run only). */
export async function sessionTokenRemembered(): Promise<boolean> {
  return (await invoke<boolean>("session_token_remembered")) !== false;
}

export const autostartBridge = {
  get: async (): Promise<boolean> => (inDesktopShell ? Boolean(await invoke("autostart_get")) : false),
  set: async (enabled: boolean): Promise<void> => {
    if (inDesktopShell) await invoke("autostart_set", { enabled });
  },
};
