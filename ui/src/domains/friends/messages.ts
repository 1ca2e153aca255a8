// A conversation's data actions, which the messages screen and the friends column call: one conversation's messages, sending a direct message, and the unread
// count. Loads fail silently and keep what the store had; a send runs through runAction and reports failure as false.
import { actionFailed, runAction } from "../../shared/platform/action";
import { apiRequest } from "../../shared/platform/api";
import { readThread, type ConversationSummary } from "./records";
import { useDataStore } from "../store";
import { loadConversations } from "./friendship";
import { parseId, requireId } from "../../shared/platform/ids";

const { getState: get, setState: set } = useDataStore;

const conversationPath = (conversationId: number) => "/api/conversations/" + requireId(conversationId);

/** Loads one conversation's messages; `viewing` tells the service the user reads them now. */
export async function loadThread(conversationId: number, viewing: boolean): Promise<void> {
  const id = parseId(conversationId);
  if (id === null) return;
  let thread;
  try {
    thread = readThread(await apiRequest<unknown>(conversationPath(id) + "/messages?viewing=" + (viewing ? "1" : "0")));
    if (!thread) return;
  } catch {
    return;
  }
  const { threads, conversations } = get();
  set({
    threads: { ...threads, [id]: thread },
    ...(viewing && {
      conversations: conversations.map((c) => (c.conversationId === id && c.unread ? { ...c, unread: false } : c)),
    }),
  });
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
