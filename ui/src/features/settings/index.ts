// The settings screen: lite mode, sound and volume, start with the system (the store is shared: shared/state/settings).
export { SettingsScreen } from "./SettingsScreen";
