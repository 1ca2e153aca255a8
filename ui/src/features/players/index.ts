// Player search and profiles.
// Its public entry: the app frame imports this file only (no other feature imports it).
export { PlayersScreen } from "./PlayersScreen";
export { ProfileScreen } from "./ProfileScreen";
