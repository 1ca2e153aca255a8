// The settings' desktop side: sound settings pushed to the back end, the start-with-the-system switch and whether
// the session is kept between runs.
import { inDesktopShell, invoke } from "../shell";
import { showToast } from "../toast";

// Sound settings pushed to the back end; failures do not matter.
export function syncSoundEnabled(enabled: boolean): void {
  if (inDesktopShell) invoke("live_set_sound", { enabled }).catch(() => {});
}

export function syncSoundVolume(volume: number): void {
  if (inDesktopShell) invoke("live_set_volume", { volume: clampVolume(volume) }).catch(() => {});
}

export const TEXT_PREVIEW_FAILED = "صدا پخش نشد؛ خروجی صدای سیستم رو چک کن و دوباره امتحان کن.";

/** Plays the chime at the volume; a chime that cannot be played says so. */
export function previewSound(volume: number): void {
  if (!inDesktopShell) return;
  invoke("sound_preview", { volume: clampVolume(volume) }).catch(() => showToast("error", TEXT_PREVIEW_FAILED));
}

function clampVolume(v: number): number {
  return Math.min(100, Math.max(0, Math.round(Number.isFinite(v) ? v : 0)));
}

/** Whether a signed-in session outlives the program (false without a keyring: kept for this run only). */
export async function sessionTokenRemembered(): Promise<boolean> {
  return (await invoke("session_token_remembered")) !== false;
}

export const autostartBridge = {
  get: async (): Promise<boolean> => (inDesktopShell ? Boolean(await invoke("autostart_get")) : false),
  set: async (enabled: boolean): Promise<void> => {
    if (inDesktopShell) await invoke("autostart_set", { enabled });
  },
};
