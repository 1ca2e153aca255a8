// The lobby: its records as the service sends them, the vocabulary every screen speaks (positions, regions, game
// modes, teams, providers and voice options) with the small view pieces that show it, and its loads. The actions
// (`./actions`), the create and edit forms (`./forms`), the seat and list rules (`./rules`), the rank and position
// filters (`./FilterBar`) and the relay's round trip (`./relayPing`) are imported from their own modules.
export * from "./records";
export * from "./vocab";
export { FilterChip, PartyMeter, PositionChip, PositionIcon } from "./parts";
export {
  dropRoom,
  enc,
  hostsOpenLobby,
  inviteToLobby,
  loadLobbies,
  loadLobby,
  loadRoom,
  maySeeRoom,
  postPath,
} from "./loads";
