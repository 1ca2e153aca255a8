// The lobbies: the list with quick play, the create and edit dialogs, and a lobby's room (seats or LAN room,
// requests, chat, voice channel) with the party bar.
// Its public entry: the app frame imports this file only (no other feature imports it).
export { LobbiesScreen } from "./list/LobbiesScreen";
export { LobbyDialogHost } from "./dialogs/LobbyDialogHost";
export { LobbyScreen, type NetworkPanel } from "./room/LobbyScreen";
export { PartyBar } from "./PartyBar";
export { useHostedRequests } from "./room/useHostedRequests";
