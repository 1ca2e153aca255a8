// The data store's friends and messages: loading the friends list and the conversations, and the user's actions on
// friendships and direct messages. Loads fail silently and keep what the store had; actions run through runAction
// (success and error toasts) and report failure as false or null. Every id that goes into a path is checked first.
import { actionFailed, runAction } from "../../shared/action";
import { apiRequest } from "../../shared/api";
import {
  useDataStore,
  type ConversationSummary,
  type ConversationThread,
  type Friend,
  type FriendRequest,
  type ServerNotification,
} from "../../shared/data";
import { parseId, requireId } from "../../shared/ids";

export const TEXT_REQUEST_SENT = "درخواست دوستی رفت.";
export const TEXT_REQUEST_CANCELLED = "درخواست دوستی لغو شد.";
export const TEXT_NOW_FRIENDS = "حالا با هم دوستید.";
export const TEXT_REQUEST_DECLINED = "درخواست دوستی رد شد.";
export const TEXT_FRIEND_REMOVED = "از دوستات حذف شد.";

interface FriendsList {
  friends: Friend[];
  incoming: FriendRequest[];
  outgoing: FriendRequest[];
}

const { getState: get, setState: set } = useDataStore;

const listOf = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);
const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === "object" && !Array.isArray(value);

const friendsPath = "/api/friends";
const requestPath = (requestId: number) => "/api/friends/requests/" + requireId(requestId);
const conversationPath = (conversationId: number) => "/api/conversations/" + requireId(conversationId);

export async function loadFriends(): Promise<void> {
  try {
    const answer = await apiRequest<FriendsList>(friendsPath);
    if (!isRecord(answer)) throw new Error("not a friends list");
    set({
      friends: listOf<Friend>(answer.friends),
      incoming: listOf<FriendRequest>(answer.incoming),
      outgoing: listOf<FriendRequest>(answer.outgoing),
      friendsLoaded: true,
    });
  } catch {
    set({ friendsLoaded: true });
  }
}

/** The notification list, reloaded after a friend request is answered (its entry shows the answer). */
async function reloadNotifications(): Promise<void> {
  try {
    const list = await apiRequest<ServerNotification[]>("/api/dashboard/notifications");
    if (Array.isArray(list)) set({ notifications: list });
  } catch {
    // the next reload tries again
  }
}

/** Sends a friend request; gives its request id, or null. */
export async function sendFriendRequest(userId: number): Promise<number | null> {
  const r = await runAction(
    () =>
      apiRequest<{ requestId?: unknown } | null>(friendsPath + "/requests", {
        method: "POST",
        body: { userId: requireId(userId) },
      }),
    TEXT_REQUEST_SENT,
  );
  if (actionFailed(r)) return null;
  void loadFriends();
  return isRecord(r) ? parseId(r.requestId) : null;
}

export async function cancelFriendRequest(requestId: number): Promise<boolean> {
  const r = await runAction(() => apiRequest(requestPath(requestId), { method: "DELETE" }), TEXT_REQUEST_CANCELLED);
  if (actionFailed(r)) return false;
  void loadFriends();
  return true;
}

export async function answerFriendRequest(requestId: number, accept: boolean): Promise<boolean> {
  const r = await runAction(
    () => apiRequest(requestPath(requestId), { method: "PATCH", body: { action: accept ? "accept" : "decline" } }),
    accept ? TEXT_NOW_FRIENDS : TEXT_REQUEST_DECLINED,
  );
  if (actionFailed(r)) return false;
  void Promise.all([loadFriends(), reloadNotifications()]);
  return true;
}

export async function removeFriend(userId: number): Promise<boolean> {
  const r = await runAction(
    () => apiRequest(friendsPath + "/" + requireId(userId), { method: "DELETE" }),
    TEXT_FRIEND_REMOVED,
  );
  if (actionFailed(r)) return false;
  void loadFriends();
  return true;
}

export async function loadConversations(): Promise<void> {
  try {
    const list = await apiRequest<ConversationSummary[]>("/api/dashboard/messages");
    if (!Array.isArray(list)) throw new Error("not a conversation list");
    set({ conversations: list, conversationsLoaded: true });
  } catch {
    set({ conversationsLoaded: true });
  }
}

/** Loads one conversation's messages; `viewing` tells the service the user reads them now. */
export async function loadThread(conversationId: number, viewing: boolean): Promise<void> {
  const id = parseId(conversationId);
  if (id === null) return;
  let thread: ConversationThread;
  try {
    thread = await apiRequest<ConversationThread>(conversationPath(id) + "/messages?viewing=" + (viewing ? "1" : "0"));
    if (!isRecord(thread) || !Array.isArray(thread.messages)) return;
  } catch {
    return;
  }
  const { threads, conversations } = get();
  set({
    threads: { ...threads, [id]: { messages: thread.messages, otherLastReadAt: thread.otherLastReadAt ?? null } },
    ...(viewing && {
      conversations: conversations.map((c) => (c.conversationId === id && c.unread ? { ...c, unread: false } : c)),
    }),
  });
}

/** The conversation with a player, made when there is none yet; gives its id, or null. */
export async function openConversationWith(userId: number): Promise<number | null> {
  const r = await runAction(async () => {
    const answer = await apiRequest<{ id?: unknown } | null>("/api/conversations/start", {
      method: "POST",
      body: { userId: requireId(userId) },
    });
    return requireId(isRecord(answer) ? answer.id : null);
  });
  if (actionFailed(r)) return null;
  if (!get().conversations.some((c) => c.conversationId === r)) void loadConversations();
  return r;
}

export async function sendDirectMessage(conversationId: number, text: string): Promise<boolean> {
  const r = await runAction(() =>
    apiRequest(conversationPath(conversationId) + "/messages", { method: "POST", body: { body: text } }),
  );
  if (actionFailed(r)) return false;
  await Promise.all([loadThread(conversationId, true), loadConversations()]);
  return true;
}

/** Conversations the store marks unread: the messages badge when no live summary says otherwise. */
export const unreadConversationCount = (conversations: readonly ConversationSummary[]): number =>
  conversations.filter((c) => c.unread).length;
