// The data store's friends and conversations, which the friends column, the messages screen, the profiles and the
// notifications all use: loading the friends list and the conversation list, and the user's actions on friendships
// and on starting a conversation. Loads fail silently and keep what the store had; actions run through runAction
// (success and error toasts) and report failure as false or null. Every id that goes into a path is checked first.
import { actionFailed, runAction, runOnce } from "../../shared/platform/action";
import { apiRequest } from "../../shared/platform/api";
import { loadNotifications } from "../live";
import { readConversation, readFriend, readFriendRequest } from "./records";
import { useDataStore } from "../store";
import { isRecord, listOf } from "../../shared/platform/guard";
import { parseId, requireId } from "../../shared/platform/ids";

export const TEXT_REQUEST_SENT = "درخواست دوستی رفت.";
export const TEXT_REQUEST_CANCELLED = "درخواست دوستی لغو شد.";
export const TEXT_NOW_FRIENDS = "حالا با هم دوستید.";
export const TEXT_REQUEST_DECLINED = "درخواست دوستی رد شد.";
export const TEXT_FRIEND_REMOVED = "از دوستات حذف شد.";

const { getState: get, setState: set } = useDataStore;

const friendsPath = "/api/friends";
const requestPath = (requestId: number) => "/api/friends/requests/" + requireId(requestId);

// Friends loads are numbered. An answer counts only when no load started after it has been applied, and not at
// all when a change of the user's came after its start (that change's own reload brings the list): so an older
// poll that arrives late can never bring back a request already answered or a friend already removed.
let friendsLoads = 0;
let friendsApplied = 0;
let friendsChangedAt = 0;

/** A change of the friends list: every load started before it is out of date. */
function friendsChanged(): void {
  friendsChangedAt = friendsLoads;
}

export async function loadFriends(): Promise<void> {
  const n = ++friendsLoads;
  try {
    const answer = await apiRequest<unknown>(friendsPath);
    if (!isRecord(answer)) throw new Error("not a friends list");
    if (n <= friendsApplied || n <= friendsChangedAt) return;
    friendsApplied = n;
    set({
      friends: listOf(answer.friends, readFriend),
      incoming: listOf(answer.incoming, readFriendRequest),
      outgoing: listOf(answer.outgoing, readFriendRequest),
      friendsLoaded: true,
    });
  } catch {
    set({ friendsLoaded: true });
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
  friendsChanged();
  void loadFriends();
  return isRecord(r) ? parseId(r.requestId) : null;
}

export async function cancelFriendRequest(requestId: number): Promise<boolean> {
  const r = await runAction(() => apiRequest(requestPath(requestId), { method: "DELETE" }), TEXT_REQUEST_CANCELLED);
  if (actionFailed(r)) return false;
  friendsChanged();
  void loadFriends();
  return true;
}

export function answerFriendRequest(requestId: number, accept: boolean): Promise<boolean> {
  return runOnce(
    "friend-request-" + requestId,
    async () => {
      const r = await runAction(
        () => apiRequest(requestPath(requestId), { method: "PATCH", body: { action: accept ? "accept" : "decline" } }),
        accept ? TEXT_NOW_FRIENDS : TEXT_REQUEST_DECLINED,
      );
      if (actionFailed(r)) return false;
      friendsChanged();
      set({ incoming: get().incoming.filter((q) => q.requestId !== requestId) });
      void Promise.all([loadFriends(), loadNotifications()]);
      return true;
    },
    false,
  );
}

export function removeFriend(userId: number): Promise<boolean> {
  return runOnce(
    "friend-" + userId,
    async () => {
      const r = await runAction(
        () => apiRequest(friendsPath + "/" + requireId(userId), { method: "DELETE" }),
        TEXT_FRIEND_REMOVED,
      );
      if (actionFailed(r)) return false;
      friendsChanged();
      void loadFriends();
      return true;
    },
    false,
  );
}

export async function loadConversations(): Promise<void> {
  try {
    const list = await apiRequest<unknown>("/api/dashboard/messages");
    if (!Array.isArray(list)) throw new Error("not a conversation list");
    set({ conversations: listOf(list, readConversation), conversationsLoaded: true });
  } catch {
    set({ conversationsLoaded: true });
  }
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
