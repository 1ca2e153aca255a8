// The LAN connection: the LAN service's setup, connection state, route and address, and its network panel.
// Its public entry: the app frame imports this file only (no other feature imports it).
export { useLanStore, type LanPhase } from "./store";
export { LanNetworkPanel } from "./LanNetworkPanel";
export { useLanResume } from "./resume";
