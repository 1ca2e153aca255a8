// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../shared/platform/api";
import { dataStart, useDataStore } from "../store";
import { useToastStore } from "../../shared/state/toast";
import { inviteToLobby, loadLobbies, loadLobby, loadRoom } from ".";
import { closeLobby, quickMatch, reloadLobby, requestJoin, withdraw } from "./actions";
import { lobbyOf, roomOf } from "./fixtures";

type Reply = unknown | ((body: unknown) => unknown);
const replies = new Map<string, Reply>();
const calls: Array<{ key: string; body: unknown }> = [];

vi.mock("../../shared/platform/api", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../shared/platform/api")>()),
  apiRequest: async (path: string, options: { method?: string; body?: unknown } = {}) => {
    const key = (options.method ?? "GET") + " " + path;
    calls.push({ key, body: options.body });
    if (!replies.has(key)) throw new ApiError("پیدا نشد", 404);
    const r = replies.get(key);
    if (r instanceof Error) throw r;
    return typeof r === "function" ? r(options.body) : r;
  },
}));

const toasts = () => useToastStore.getState().toasts.map((t) => [t.tone, t.title, t.description]);
const feed = (lobbies = [lobbyOf({ id: 5 })]) => ({
  lobbies,
  nationalInternet: 1,
  lanNetwork: 0,
  teamspeak: "yes",
});

beforeEach(() => {
  useDataStore.setState(dataStart(), true);
  replies.clear();
  calls.length = 0;
});
afterEach(() => useToastStore.setState({ toasts: [] }));

describe("loads", () => {
  it("takes the feed's flags as booleans and a missing relay as null", async () => {
    replies.set("GET /api/app/lobbies", feed());
    await loadLobbies();
    expect(useDataStore.getState()).toMatchObject({
      lobbiesLoaded: true,
      nationalInternet: true,
      lanNetwork: false,
      teamspeak: true,
      lanRelay: null,
    });
    expect(useDataStore.getState().lobbies.map((l) => l.id)).toEqual([5]);
  });

  it("keeps the old list on a failed load and only marks it loaded", async () => {
    useDataStore.setState({ lobbies: [lobbyOf({ id: 9 })], nationalInternet: true });
    replies.set("GET /api/app/lobbies", new ApiError("down", 0));
    await loadLobbies();
    expect(useDataStore.getState()).toMatchObject({ lobbiesLoaded: true, nationalInternet: true });
    expect(useDataStore.getState().lobbies.map((l) => l.id)).toEqual([9]);
  });

  it.each([
    [404, null],
    [500, "kept"],
    [0, "kept"],
  ])("after a lobby load failing with %s the entry is %s", async (status, outcome) => {
    const old = lobbyOf({ id: 3 });
    useDataStore.setState({ extraLobbies: { 3: old } });
    replies.set("GET /api/app/lobbies/3", new ApiError("x", status));
    await loadLobby(3);
    expect(useDataStore.getState().extraLobbies[3]).toBe(outcome === null ? null : old);
  });

  it.each([
    ["HOST", true],
    ["ACCEPTED", true],
    ["INVITED", true],
    ["PENDING", false],
    [null, false],
  ])("reloading a lobby where the user is %s loads its room: %s", async (status, loadsRoom) => {
    replies.set("GET /api/app/lobbies", feed([lobbyOf({ id: 5, myStatus: status })]));
    replies.set("GET /api/app/lobbies/5", lobbyOf({ id: 5, myStatus: status }));
    replies.set("GET /api/posts/5/detail", { kind: "STANDARD" });
    await reloadLobby(5);
    expect(calls.some((c) => c.key === "GET /api/posts/5/detail")).toBe(loadsRoom);
  });

  it("drops the room read while in the lobby once a reload says the user is no longer in it", async () => {
    useDataStore.setState({ rooms: { 5: roomOf() } });
    replies.set("GET /api/app/lobbies", feed([lobbyOf({ id: 5, myStatus: null })]));
    replies.set("GET /api/app/lobbies/5", lobbyOf({ id: 5, myStatus: null }));
    await reloadLobby(5);
    expect(useDataStore.getState().rooms[5]).toBeUndefined();
  });

  it.each<[string, unknown, "read" | "kept" | "dropped"]>([
    ["an answer", { kind: "LAN" }, "read"],
    ["a failure of the service", new ApiError("down", 500), "kept"],
    ["no answer at all", new ApiError("no answer", 0), "kept"],
    ["a refusal", new ApiError("not a member", 403), "dropped"],
    ["a lobby that is gone", new ApiError("gone", 404), "dropped"],
  ])("a room reload that gets %s leaves the room %s", async (_what, reply, outcome) => {
    const old = roomOf();
    useDataStore.setState({ rooms: { 5: old } });
    replies.set("GET /api/posts/5/detail", reply);
    expect(await loadRoom(5)).toBe(outcome === "read");
    const { rooms, staleRooms } = useDataStore.getState();
    expect(rooms[5] === undefined ? "dropped" : rooms[5] === old ? "kept" : "read").toBe(outcome);
    // only a room kept from before is marked as possibly old, until a load succeeds
    expect(staleRooms[5] === true).toBe(outcome === "kept");
    if (outcome !== "kept") return;
    replies.set("GET /api/posts/5/detail", { kind: "LAN" });
    await loadRoom(5);
    expect(useDataStore.getState().staleRooms[5]).toBeUndefined();
  });
});

describe("user actions", () => {
  beforeEach(() => {
    replies.set("GET /api/app/lobbies", feed());
    replies.set("GET /api/app/lobbies/5", lobbyOf({ id: 5 }));
  });

  it.each([
    ["POS4", { position: "POS4" }, "ACCEPTED", true, "به لابی اضافه شدی."],
    [undefined, {}, "PENDING", false, "درخواستت رفت؛ وقتی میزبان جواب بده خبرت میکنیم."],
    [null, {}, undefined, false, "درخواستت رفت؛ وقتی میزبان جواب بده خبرت میکنیم."],
  ])("joins with position %s", async (position, body, status, result, toast) => {
    replies.set("POST /api/posts/5/join", { status });
    expect(await requestJoin(5, position)).toBe(result);
    expect(calls.find((c) => c.key === "POST /api/posts/5/join")?.body).toEqual(body);
    expect(toasts()).toEqual([["success", toast, undefined]]);
    expect(calls.some((c) => c.key === "GET /api/app/lobbies")).toBe(true);
  });

  it("shows the service's refusal and changes nothing", async () => {
    replies.set("POST /api/posts/5/join", new ApiError("این لابی پره.", 409));
    const before = useDataStore.getState();
    expect(await requestJoin(5, "POS1")).toBe(false);
    expect(toasts()).toEqual([["error", "این لابی پره.", undefined]]);
    expect(useDataStore.getState()).toBe(before);
  });

  it("sends nothing for an id that is not one", async () => {
    expect(await withdraw("5/../x" as unknown as number)).toBe(false);
    expect(calls).toEqual([]);
    expect(toasts()).toEqual([["error", "یه مشکلی پیش اومد.", undefined]]);
  });

  it("sends no invitation without a hosted lobby", async () => {
    useDataStore.setState({ lobbies: [lobbyOf({ id: 5, myStatus: "ACCEPTED" })] });
    expect(await inviteToLobby(12, "سارا")).toBe(false);
    expect(calls).toEqual([]);
    expect(toasts()).toEqual([["error", "اول یه لابی بساز.", "فقط میزبان میتونه دعوت بفرسته."]]);
  });

  it("invites into the hosted lobby", async () => {
    useDataStore.setState({ lobbies: [lobbyOf({ id: 4 }), lobbyOf({ id: 5, myStatus: "HOST" })] });
    replies.set("POST /api/posts/5/invite", null);
    replies.set("GET /api/posts/5/detail", { kind: "STANDARD" });
    expect(await inviteToLobby(12, "سارا")).toBe(true);
    expect(calls.map((c) => c.key)).toEqual(["POST /api/posts/5/invite", "GET /api/posts/5/detail"]);
    expect(calls[0].body).toEqual({ userId: 12 });
    expect(toasts()).toEqual([["success", "دعوت برای سارا رفت.", undefined]]);
  });

  it("marks a closed lobby gone before the list comes back", async () => {
    replies.set("DELETE /api/posts/5", null);
    let goneWhileLoading: unknown = "not asked";
    replies.set("GET /api/app/lobbies", () => {
      goneWhileLoading = useDataStore.getState().extraLobbies[5];
      return feed([]);
    });
    expect(await closeLobby(5)).toBe(true);
    expect(goneWhileLoading).toBeNull();
    expect(toasts()).toEqual([["success", "لابیت بسته شد.", undefined]]);
  });

  it("gives null for a failed quick match and the result otherwise", async () => {
    replies.set("GET /api/app/quick-match?isp=MCI", new ApiError("نشد", 500));
    expect(await quickMatch("MCI", null)).toBeNull();
    replies.set("GET /api/app/quick-match?isp=MCI&ping=40", { lobbyId: null, alreadyInParty: false });
    expect(await quickMatch("MCI", 40)).toEqual({ lobbyId: null, alreadyInParty: false });
  });
});
