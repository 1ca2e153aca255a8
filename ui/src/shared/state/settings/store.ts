// The interface's own settings; lite mode, sound and volume survive restarts in local storage.
import { create } from "zustand";
import { syncSoundEnabled, syncSoundVolume } from "./sound";

export const LITE_KEY = "varkolin:lite";
export const SOUND_KEY = "varkolin:sound";
export const VOLUME_KEY = "varkolin:volume";
const DEFAULT_VOLUME = 80;

function readKey(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeKey(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // a failed write only loses the setting at the next start
  }
}

export function readFlag(key: string, fallback: boolean): boolean {
  const v = readKey(key);
  return v === null ? fallback : v === "1";
}

export function clampVolume(v: number): number {
  return Math.min(100, Math.max(0, Math.round(v)));
}

export function readVolume(): number {
  const v = readKey(VOLUME_KEY);
  if (v === null) return DEFAULT_VOLUME;
  const n = Number(v);
  return v.trim() !== "" && Number.isFinite(n) ? clampVolume(n) : DEFAULT_VOLUME;
}

interface SettingsStore {
  lite: boolean;
  sound: boolean;
  volume: number;
  createLobbyOpen: boolean;
  editLobbyId: number | null;
  paletteOpen: boolean;
  setLite: (on: boolean) => void;
  setSound: (on: boolean) => void;
  setVolume: (v: number) => void;
  setCreateLobbyOpen: (on: boolean) => void;
  setEditLobbyId: (id: number | null) => void;
  setPaletteOpen: (on: boolean) => void;
}

export const useSettingsStore = create<SettingsStore>((set) => ({
  lite: readFlag(LITE_KEY, false),
  sound: readFlag(SOUND_KEY, true),
  volume: readVolume(),
  createLobbyOpen: false,
  editLobbyId: null,
  paletteOpen: false,
  setLite: (on) => {
    writeKey(LITE_KEY, on ? "1" : "0");
    set({ lite: on });
  },
  setSound: (on) => {
    writeKey(SOUND_KEY, on ? "1" : "0");
    syncSoundEnabled(on);
    set({ sound: on });
  },
  setVolume: (v) => {
    const volume = clampVolume(v);
    writeKey(VOLUME_KEY, String(volume));
    syncSoundVolume(volume);
    set({ volume });
  },
  setCreateLobbyOpen: (on) => set({ createLobbyOpen: on }),
  setEditLobbyId: (id) => set({ editLobbyId: id }),
  setPaletteOpen: (on) => set({ paletteOpen: on }),
}));

/** The back end's alert and chime follow the stored settings from the start. */
export function pushSoundSettings(): void {
  const { sound, volume } = useSettingsStore.getState();
  syncSoundEnabled(sound);
  syncSoundVolume(volume);
}
