// Friends, friend requests and direct messages.
// Its public entry: other features and the app frame import this file only.
export {
  answerFriendRequest,
  cancelFriendRequest,
  loadConversations,
  loadFriends,
  loadThread,
  openConversationWith,
  removeFriend,
  sendDirectMessage,
  sendFriendRequest,
  unreadConversationCount,
} from "./actions";
export { FriendsPanel } from "./FriendsPanel";
export { MessagesScreen } from "./MessagesScreen";
export { useUnreadMessages } from "./useUnreadMessages";
