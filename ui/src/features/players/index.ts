// Player search and profiles.
// Its public entry: other features and the app frame import this file only.
export { PlayersScreen } from "./PlayersScreen";
export { ProfileScreen } from "./ProfileScreen";
export { blockUser, commendPlayer, reportPlayer, unblockUser } from "./actions";
export type { FriendLink, FriendState } from "./types";
