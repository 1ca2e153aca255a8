import { useDataStore } from "../../domains/store";
import { unreadConversationCount } from "../../domains/friends/messages";

/** The messages badge: the live summary's count, or without one the conversations marked unread. */
export const useUnreadMessages = (): number =>
  useDataStore((s) => s.summary?.unreadMessages ?? unreadConversationCount(s.conversations));
