// Friends, friend requests and direct messages.
// Its public entry: the app frame imports this file only (no other feature imports it).
export { FriendsPanel } from "./FriendsPanel";
export { MessagesScreen } from "./MessagesScreen";
export { useUnreadMessages } from "./useUnreadMessages";
