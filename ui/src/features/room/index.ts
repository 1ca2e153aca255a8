// A lobby's room: seats or LAN room, requests, chat, voice channel and the party bar.
// Its public entry: other features and the app frame import this file only.
export { LobbyScreen } from "./LobbyScreen";
export { PartyBar } from "./PartyBar";
