import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TEXT_SOMETHING_WRONG } from "../../shared/platform/action";
import { ApiError } from "../../shared/platform/api";
import { dataStart, resetDataStore, useDataStore } from "../store";
import { type ConversationSummary } from "./records";
import { useToastStore } from "../../shared/state/toast";
import {
  answerFriendRequest,
  cancelFriendRequest,
  loadConversations,
  loadFriends,
  openConversationWith,
  removeFriend,
  sendFriendRequest,
} from "./friendship";
import { loadThread, sendDirectMessage, unreadConversationCount } from "./messages";

// The web service as these tests answer it: "METHOD path" → a value, or an error to throw.
type Reply = unknown | { throws: unknown };
let replies: Record<string, Reply>;
const requests: Array<{ method: string; path: string; body: unknown }> = [];

vi.mock("../../shared/platform/api", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../shared/platform/api")>()),
  apiRequest: async (path: string, options: { method?: string; body?: unknown } = {}) => {
    const method = options.method ?? "GET";
    requests.push({ method, path, body: options.body });
    const key = `${method} ${path}`;
    if (!(key in replies)) throw new ApiError("پیدا نشد", 404);
    const reply = replies[key];
    if (reply !== null && typeof reply === "object" && "throws" in reply) throw reply.throws;
    return reply;
  },
}));

const flush = () => new Promise((r) => setTimeout(r, 0));
const toasts = () => useToastStore.getState().toasts.map((t) => [t.tone, t.title]);
const asked = () => requests.map((r) => `${r.method} ${r.path}`);

const friend = (userId: number, online = true) => ({
  userId,
  displayName: "دوست " + userId,
  avatarUrl: null,
  rank: "LEGEND",
  mainPosition: "POS2",
  online,
});
const summary = (conversationId: number, unread: boolean): ConversationSummary => ({
  conversationId,
  userId: conversationId + 10,
  displayName: "کاوه",
  avatarUrl: null,
  lastMessage: "سلام",
  lastMessageAt: "2024-05-01T10:00:00.000Z",
  unread,
});
const FRIENDS_ANSWER = {
  friends: [friend(2), friend(3, false)],
  incoming: [{ requestId: 8, userId: 8, displayName: "مهسا", avatarUrl: null }],
  outgoing: [{ requestId: 9, userId: 13, displayName: "رضا", avatarUrl: null }],
};
const THREAD = {
  messages: [{ id: 1, senderId: 11, body: "سلام", createdAt: "2024-05-01T10:00:00.000Z" }],
  otherLastReadAt: "2024-05-01T10:01:00.000Z",
};

beforeEach(() => {
  replies = {};
  requests.length = 0;
  resetDataStore();
});
afterEach(() => useToastStore.setState({ toasts: [] }));

describe("loads", () => {
  it("replaces the friends lists and marks them loaded", async () => {
    useDataStore.setState({ friends: [friend(99)] });
    replies["GET /api/friends"] = FRIENDS_ANSWER;
    await loadFriends();
    const s = useDataStore.getState();
    expect([s.friends, s.incoming, s.outgoing, s.friendsLoaded]).toEqual([
      FRIENDS_ANSWER.friends,
      FRIENDS_ANSWER.incoming,
      FRIENDS_ANSWER.outgoing,
      true,
    ]);
  });

  it.each([
    ["a failure", { throws: new ApiError("خطا", 500) }],
    ["an answer that is no list", "oops"],
  ])("keeps what the store had after %s, silently, and marks the lists loaded", async (_name, reply) => {
    useDataStore.setState({ friends: [friend(99)], conversations: [summary(1, true)] });
    replies["GET /api/friends"] = reply;
    replies["GET /api/dashboard/messages"] = reply;
    await loadFriends();
    await loadConversations();
    const s = useDataStore.getState();
    expect(s.friends).toEqual([friend(99)]);
    expect(s.conversations).toEqual([summary(1, true)]);
    expect([s.friendsLoaded, s.conversationsLoaded]).toEqual([true, true]);
    expect(toasts()).toEqual([]);
  });

  it.each([
    [true, "1", false],
    [false, "0", true],
  ])("loads a thread with viewing %s (query viewing=%s); the unread mark stays: %s", async (viewing, q, stays) => {
    useDataStore.setState({ conversations: [summary(1, true), summary(2, true)] });
    replies[`GET /api/conversations/1/messages?viewing=${q}`] = THREAD;
    await loadThread(1, viewing);
    const s = useDataStore.getState();
    expect(s.threads[1]).toEqual(THREAD);
    expect(s.conversations.map((c) => c.unread)).toEqual([stays, true]);
  });

  it("keeps the old thread when a load fails", async () => {
    useDataStore.setState({ threads: { 1: THREAD }, conversations: [summary(1, true)] });
    replies["GET /api/conversations/1/messages?viewing=1"] = { throws: new ApiError("قطع", 0) };
    await loadThread(1, true);
    expect(useDataStore.getState().threads[1]).toBe(THREAD);
    expect(useDataStore.getState().conversations[0].unread).toBe(true);
  });
});

describe("actions", () => {
  // action, request, body, success toast, answer, result on success, result on failure
  const cases: Array<[string, () => Promise<unknown>, string, unknown, string | null, unknown, unknown, unknown]> = [
    [
      "sendFriendRequest",
      () => sendFriendRequest(13),
      "POST /api/friends/requests",
      { userId: 13 },
      "درخواست دوستی رفت.",
      { requestId: 44 },
      44,
      null,
    ],
    [
      "cancelFriendRequest",
      () => cancelFriendRequest(9),
      "DELETE /api/friends/requests/9",
      undefined,
      "درخواست دوستی لغو شد.",
      null,
      true,
      false,
    ],
    [
      "answerFriendRequest accept",
      () => answerFriendRequest(8, true),
      "PATCH /api/friends/requests/8",
      { action: "accept" },
      "حالا با هم دوستید.",
      null,
      true,
      false,
    ],
    [
      "answerFriendRequest decline",
      () => answerFriendRequest(8, false),
      "PATCH /api/friends/requests/8",
      { action: "decline" },
      "درخواست دوستی رد شد.",
      null,
      true,
      false,
    ],
    ["removeFriend", () => removeFriend(3), "DELETE /api/friends/3", undefined, "از دوستات حذف شد.", null, true, false],
    [
      "openConversationWith",
      () => openConversationWith(11),
      "POST /api/conversations/start",
      { userId: 11 },
      null,
      { id: 1 },
      1,
      null,
    ],
    [
      "sendDirectMessage",
      () => sendDirectMessage(1, "سلام"),
      "POST /api/conversations/1/messages",
      { body: "سلام" },
      null,
      { id: 5 },
      true,
      false,
    ],
  ];

  it.each(cases)("%s: request, toast and result", async (_name, run, request, body, toast, answer, result) => {
    useDataStore.setState({ conversations: [summary(1, false)] });
    replies[request] = answer;
    expect(await run()).toEqual(result);
    const sent = requests.find((r) => `${r.method} ${r.path}` === request);
    expect(sent?.body).toEqual(body);
    expect(toasts()).toEqual(toast ? [["success", toast]] : []);
  });

  it.each(cases)("%s: a refusal shows its message and changes nothing", async (...c) => {
    const [, run, request, , , , , failed] = c;
    useDataStore.setState({ friends: [friend(3)], conversations: [summary(1, false)], threads: { 1: THREAD } });
    const before = useDataStore.getState();
    replies[request] = { throws: new ApiError("این بازیکن پیدا نشد.", 404) };
    expect(await run()).toEqual(failed);
    await flush();
    expect(toasts()).toEqual([["error", "این بازیکن پیدا نشد."]]);
    expect(useDataStore.getState()).toEqual(before);
    expect(asked()).toEqual([request]);
  });

  it.each([
    ["a friend request", () => sendFriendRequest(0)],
    ["a cancel", () => cancelFriendRequest(-1)],
    ["an answer", () => answerFriendRequest("12/../x" as unknown as number, true)],
    ["a removal", () => removeFriend(1.5)],
    ["a conversation", () => openConversationWith(Number.NaN)],
    ["a message", () => sendDirectMessage("1e3" as unknown as number, "x")],
  ])("refuses a bad id in %s before asking the service", async (_name, run) => {
    const result = await run();
    expect(result === false || result === null).toBe(true);
    expect(requests).toEqual([]);
    expect(toasts()).toEqual([["error", TEXT_SOMETHING_WRONG]]);
  });

  it("loads nothing for a thread with a bad id", async () => {
    await loadThread("1/../../admin" as unknown as number, true);
    expect(requests).toEqual([]);
    expect(useDataStore.getState()).toEqual(dataStart());
  });

  it.each([
    ["no data", null],
    ["no request id", {}],
    ["a bad request id", { requestId: "12/../x" }],
  ])("gives null for a sent request whose answer has %s", async (_name, answer) => {
    replies["POST /api/friends/requests"] = answer;
    expect(await sendFriendRequest(13)).toBeNull();
    expect(toasts()).toEqual([["success", "درخواست دوستی رفت."]]);
  });

  it("refuses a conversation whose id in the answer is not an id", async () => {
    replies["POST /api/conversations/start"] = { id: "3/../../x" };
    expect(await openConversationWith(11)).toBeNull();
    expect(toasts()).toEqual([["error", TEXT_SOMETHING_WRONG]]);
    expect(asked()).toEqual(["POST /api/conversations/start"]);
  });

  it.each([
    ["reloads the friends", () => sendFriendRequest(13), "POST /api/friends/requests", ["GET /api/friends"]],
    ["reloads the friends", () => cancelFriendRequest(9), "DELETE /api/friends/requests/9", ["GET /api/friends"]],
    ["reloads the friends", () => removeFriend(3), "DELETE /api/friends/3", ["GET /api/friends"]],
    [
      "reloads the friends and the notifications",
      () => answerFriendRequest(8, true),
      "PATCH /api/friends/requests/8",
      ["GET /api/friends", "GET /api/dashboard/notifications"],
    ],
  ])("after success %s", async (_name, run, request, reloads) => {
    replies[request] = null;
    replies["GET /api/friends"] = FRIENDS_ANSWER;
    replies["GET /api/dashboard/notifications"] = [{ id: 1, type: "FRIEND_REQUEST", title: "t", read: false }];
    await run();
    await flush();
    expect(asked()).toEqual([request, ...reloads]);
    expect(useDataStore.getState().incoming).toEqual(FRIENDS_ANSWER.incoming);
    if (reloads.length > 1) expect(useDataStore.getState().notifications).toHaveLength(1);
  });

  it.each([
    ["already listed", [summary(7, false)], []],
    ["not listed yet", [summary(1, false)], ["GET /api/dashboard/messages"]],
  ])("opening a conversation %s reloads the list only when it is new", async (_name, list, reloads) => {
    useDataStore.setState({ conversations: list });
    replies["POST /api/conversations/start"] = { id: 7 };
    replies["GET /api/dashboard/messages"] = [summary(7, false)];
    expect(await openConversationWith(17)).toBe(7);
    await flush();
    expect(asked()).toEqual(["POST /api/conversations/start", ...reloads]);
  });

  it("has the thread and the list reloaded by the time a send ends", async () => {
    useDataStore.setState({ conversations: [summary(1, true)] });
    replies["POST /api/conversations/1/messages"] = { id: 2 };
    replies["GET /api/conversations/1/messages?viewing=1"] = THREAD;
    replies["GET /api/dashboard/messages"] = [{ ...summary(1, false), lastMessage: "تازه" }];
    expect(await sendDirectMessage(1, "تازه")).toBe(true);
    const s = useDataStore.getState();
    expect(s.threads[1]).toEqual(THREAD);
    expect(s.conversations[0].lastMessage).toBe("تازه");
  });
});

describe("answers that overtake each other", () => {
  it.each([
    ["an answered request", () => answerFriendRequest(8, true), "PATCH /api/friends/requests/8"],
    ["a removed friend", () => removeFriend(2), "DELETE /api/friends/2"],
  ])("an older poll arriving late does not bring back %s", async (_, change, request) => {
    let lateAnswer!: (v: unknown) => void;
    replies["GET /api/friends"] = new Promise((r) => (lateAnswer = r));
    const poll = loadFriends();
    replies[request] = null;
    replies["GET /api/friends"] = { friends: [friend(3, false)], incoming: [], outgoing: [] };
    expect(await change()).toBe(true);
    await flush();
    lateAnswer(FRIENDS_ANSWER);
    await poll;
    const s = useDataStore.getState();
    expect([s.friends.map((f) => f.userId), s.incoming]).toEqual([[3], []]);
  });

  it("skips list entries without an id and fills missing fields", async () => {
    replies["GET /api/friends"] = { friends: [{ userId: 4 }, { displayName: "بی‌شناسه" }, null], incoming: "x" };
    await loadFriends();
    const s = useDataStore.getState();
    expect([s.friends, s.incoming, s.outgoing]).toEqual([
      [{ userId: 4, displayName: "", avatarUrl: null, rank: "UNRANKED", mainPosition: null, online: false }],
      [],
      [],
    ]);
  });
});

describe("an answer pressed twice before the first one came back", () => {
  it.each([
    ["accepting a request", () => answerFriendRequest(8, true), "PATCH /api/friends/requests/8"],
    ["declining it from another place", () => answerFriendRequest(8, false), "PATCH /api/friends/requests/8"],
    ["removing a friend", () => removeFriend(2), "DELETE /api/friends/2"],
  ])("%s goes to the service once", async (_, press, request) => {
    let answer!: (v: unknown) => void;
    replies[request] = new Promise((r) => (answer = r));
    const first = press();
    expect(await press()).toBe(false);
    answer(null);
    expect(await first).toBe(true);
    expect(asked().filter((a) => a === request)).toHaveLength(1);
    // once it is back, the action can run again
    replies[request] = null;
    expect(await press()).toBe(true);
  });
});

describe("unreadConversationCount", () => {
  it.each([
    [[], 0],
    [[summary(1, false)], 0],
    [[summary(1, true), summary(2, false), summary(3, true)], 2],
  ])("counts the unread conversations of %j", (list, n) => {
    expect(unreadConversationCount(list)).toBe(n);
  });
});
