// The sound settings pushed to the desktop program, which plays the live feed's chime; failures do not matter.
import { inDesktopShell, invoke } from "../../platform/shell";

/** A volume as the program takes it: a whole number from 0 to 100 (anything not a number counts as 0). */
export function programVolume(v: number): number {
  return Math.min(100, Math.max(0, Math.round(Number.isFinite(v) ? v : 0)));
}

export function syncSoundEnabled(enabled: boolean): void {
  if (inDesktopShell) invoke("live_set_sound", { enabled }).catch(() => {});
}

export function syncSoundVolume(volume: number): void {
  if (inDesktopShell) invoke("live_set_volume", { volume: programVolume(volume) }).catch(() => {});
}
