// The lobbies: the list with quick play, the create and edit dialogs, and a lobby's room (seats or LAN room,
// requests, chat, voice channel) with the party bar.
// Its public entry: the app frame imports this file only (no other feature imports it).
export { LobbiesScreen } from "./LobbiesScreen";
export { LobbyDialogHost } from "./LobbyDialogHost";
export { LobbyScreen, type NetworkPanel } from "./LobbyScreen";
export { PartyBar } from "./PartyBar";
export { useHostedRequests } from "./useHostedRequests";
