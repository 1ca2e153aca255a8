// The interface's settings: lite mode, sound and volume, start with the system, and the settings screen.
export { pushSoundSettings, useSettingsStore } from "./store";
export { SettingsScreen } from "./SettingsScreen";
