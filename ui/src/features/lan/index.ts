// The LAN connection panel: the LAN service's setup, connection state, route, address and relay ping.
// Its public entry: other features and the app frame import this file only.
export { PingBadge, pingLevel, type PingLevel } from "./PingBadge";
export { PROBE_INTERVAL_MS, useLanStore, type LanPhase } from "./store";
export { LanNetworkPanel } from "./LanNetworkPanel";
export { NotConnectedChip } from "./NotConnectedChip";
export { useLanResume } from "./resume";
