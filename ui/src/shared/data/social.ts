// Friends and direct messages: the records as the web service sends them and their fields of the data store.

export interface Friend {
  userId: number;
  displayName: string;
  avatarUrl: string | null;
  rank: string;
  mainPosition: string | null;
  online: boolean;
}

export interface FriendRequest {
  requestId: number;
  userId: number;
  displayName: string;
  avatarUrl: string | null;
}

export interface ConversationSummary {
  conversationId: number;
  userId: number;
  displayName: string;
  avatarUrl: string | null;
  lastMessage: string;
  lastMessageAt: string;
  unread: boolean;
}

export interface DirectMessage {
  id: number;
  senderId: number;
  body: string;
  createdAt: string;
}

export interface ConversationThread {
  messages: DirectMessage[];
  otherLastReadAt: string | null;
}

export interface SocialData {
  friends: Friend[];
  incoming: FriendRequest[];
  outgoing: FriendRequest[];
  friendsLoaded: boolean;
  conversations: ConversationSummary[];
  conversationsLoaded: boolean;
  threads: Record<number, ConversationThread>;
}

export const socialDataStart = (): SocialData => ({
  friends: [],
  incoming: [],
  outgoing: [],
  friendsLoaded: false,
  conversations: [],
  conversationsLoaded: false,
  threads: {},
});
