// The lobby list, quick play, the lobby dialogs and the lobby data the other screens read.
// Its public entry: other features and the app frame import this file only.
export * from "./actions";
export {
  averageRankLabel,
  computeSeats,
  hostsOpenLobby,
  isInvolved,
  joinablePositions,
  rankScore,
  type Seat,
  type SeatState,
} from "./rules";
export { readRememberedIsp, rememberIsp, ISP_KEY } from "./isp";
export * from "./vocab";
export { LobbiesScreen } from "./LobbiesScreen";
export { LobbyDialogHost } from "./LobbyDialogHost";
export { useHostedRequests } from "./useHostedRequests";
export { FilterChip, PartyMeter, PositionChip } from "./parts";
export { PositionPicker, VoiceOptionPicker } from "./pickers";
export { PositionPickerDialog } from "./PositionPickerDialog";
