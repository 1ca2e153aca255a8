// The lobby vocabulary every screen speaks: positions, regions, game modes, teams, providers and voice options,
// their labels and the small view pieces that show them.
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
} from "./actions";
