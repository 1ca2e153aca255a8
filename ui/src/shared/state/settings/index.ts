// The interface's settings every screen reads: lite mode, sound and volume.
export { pushSoundSettings, useSettingsStore } from "./store";
