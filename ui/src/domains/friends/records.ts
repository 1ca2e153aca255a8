// Friends and direct messages: the records as the web service sends them and their fields of the data store.
import { flag, isId, isRecord, listOf, num, text, textOrNull } from "../../shared/platform/guard";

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

// Reading the service's replies: entries without an id are skipped, other fields take their defaults.

export const readFriend = (raw: unknown): Friend | null =>
  isRecord(raw) && isId(raw.userId)
    ? {
        ...raw,
        userId: raw.userId,
        displayName: text(raw.displayName),
        avatarUrl: textOrNull(raw.avatarUrl),
        rank: text(raw.rank, "UNRANKED"),
        mainPosition: textOrNull(raw.mainPosition),
        online: flag(raw.online),
      }
    : null;

export const readFriendRequest = (raw: unknown): FriendRequest | null =>
  isRecord(raw) && isId(raw.requestId)
    ? {
        ...raw,
        requestId: raw.requestId,
        userId: num(raw.userId),
        displayName: text(raw.displayName),
        avatarUrl: textOrNull(raw.avatarUrl),
      }
    : null;

export const readConversation = (raw: unknown): ConversationSummary | null =>
  isRecord(raw) && isId(raw.conversationId)
    ? {
        ...raw,
        conversationId: raw.conversationId,
        userId: num(raw.userId),
        displayName: text(raw.displayName),
        avatarUrl: textOrNull(raw.avatarUrl),
        lastMessage: text(raw.lastMessage),
        lastMessageAt: text(raw.lastMessageAt),
        unread: flag(raw.unread),
      }
    : null;

const readDirectMessage = (raw: unknown): DirectMessage | null =>
  isRecord(raw) && isId(raw.id)
    ? { ...raw, id: raw.id, senderId: num(raw.senderId), body: text(raw.body), createdAt: text(raw.createdAt) }
    : null;

/** A thread, or null when the reply holds no message list. */
export const readThread = (raw: unknown): ConversationThread | null =>
  isRecord(raw) && Array.isArray(raw.messages)
    ? { messages: listOf(raw.messages, readDirectMessage), otherLastReadAt: textOrNull(raw.otherLastReadAt) }
    : null;
