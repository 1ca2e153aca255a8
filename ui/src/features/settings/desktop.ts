// The settings screen's desktop side: the sound test, the start-with-the-system switch and whether the session is
// kept between runs (the sound settings themselves are pushed by the shared settings store).
import { programVolume } from "../../shared/state/settings/sound";
import { inDesktopShell, invoke } from "../../shared/platform/shell";
import { showToast } from "../../shared/state/toast";

export const TEXT_PREVIEW_FAILED = "صدا پخش نشد؛ خروجی صدای سیستم رو چک کن و دوباره امتحان کن.";
/** The program plays the chime without knowing whether the system has a sound output, so the test says so. */
export const TEXT_PREVIEW_SENT = "صدای امتحانی پخش شد؛ اگه چیزی نشنیدی، خروجی صدای سیستم رو چک کن.";

/** Plays the chime at the volume; true once the program took it, false (with a toast) when it could not. */
export async function previewSound(volume: number): Promise<boolean> {
  if (!inDesktopShell) return false;
  try {
    await invoke("sound_preview", { volume: programVolume(volume) });
    return true;
  } catch {
    showToast("error", TEXT_PREVIEW_FAILED);
    return false;
  }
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
