import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LiveSummary } from "../../domains/live";
import type { StatusHandler, SummaryHandler } from "./feed";
import { startRefreshScheduler, type RefreshDeps } from "./scheduler";

type Load = "loadLobbies" | "loadFriends" | "loadConversations" | "loadNotifications" | "reloadLobbyContext";

const base: LiveSummary = {
  latestUnreadAt: "2025-01-02T03:04:05.678Z",
  unreadNotifications: 1,
  unreadMessages: 0,
  party: null,
  nationalInternet: false,
  lanNetwork: false,
};

/** The scheduler with recording loads that finish when the test says so, and a feed the test drives. */
function harness() {
  const calls: string[] = [];
  const pending: Array<() => void> = [];
  let onSummary: SummaryHandler = () => {};
  let onStatus: StatusHandler = () => {};
  let feedStopped = false;
  let inactive = false;
  const load = (name: Load) => () => {
    calls.push(name);
    return new Promise<void>((r) => pending.push(r));
  };
  const deps: RefreshDeps = {
    loadLobbies: load("loadLobbies"),
    loadFriends: load("loadFriends"),
    loadConversations: load("loadConversations"),
    loadNotifications: load("loadNotifications"),
    reloadLobbyContext: load("reloadLobbyContext"),
    announceNewNotification: (since) => calls.push("announce " + since),
    setSummary: (s) => calls.push("setSummary " + JSON.stringify(s.unreadMessages)),
    subscribeLiveFeed: (summary, status) => {
      onSummary = summary;
      onStatus = status;
      return () => {
        feedStopped = true;
      };
    },
    isWindowInactive: () => inactive,
    pollMs: 30_000,
  };
  const stop = startRefreshScheduler(deps);
  return {
    stop,
    summary: (patch: Partial<LiveSummary>) => onSummary({ ...base, ...patch }),
    /** a summary as the feed passes it on, whatever the service sent */
    raw: (value: unknown) => onSummary(value as LiveSummary),
    status: (c: boolean) => onStatus(c),
    setInactive: (v: boolean) => (inactive = v),
    /** finishes every load started so far */
    finish: async () => {
      pending.splice(0).forEach((r) => r());
      await vi.advanceTimersByTimeAsync(0);
    },
    /** the calls since the last take */
    take: () => calls.splice(0),
    feedStopped: () => feedStopped,
  };
}

describe("the refresh scheduler", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.stubGlobal("window", new EventTarget());
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  async function started() {
    const h = harness();
    await h.finish();
    await h.finish();
    h.take();
    return h;
  }

  it("loads the four lists at start and the lobbies around the user once all are in", async () => {
    const h = harness();
    expect(h.take()).toEqual(["loadLobbies", "loadFriends", "loadConversations", "loadNotifications"]);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.take()).toEqual([]);
    await h.finish();
    expect(h.take()).toEqual(["reloadLobbyContext"]);
  });

  it("only stores the first summary", async () => {
    const h = await started();
    h.summary({ unreadMessages: 5, party: { id: 1 } });
    expect(h.take()).toEqual(["setSummary 5"]);
  });

  it.each<[string, Partial<LiveSummary>, string[]]>([
    ["the same summary", {}, []],
    ["new unread messages", { unreadMessages: 2 }, ["loadConversations"]],
    ["another party", { party: 7 }, ["reloadLobbyContext", "loadFriends"]],
    ["national internet", { nationalInternet: true }, ["reloadLobbyContext", "loadFriends"]],
    ["the LAN network", { lanNetwork: true }, ["reloadLobbyContext", "loadFriends"]],
    ["the unread count", { unreadNotifications: 3 }, ["loadNotifications"]],
    ["everything read", { latestUnreadAt: null, unreadNotifications: 0 }, ["loadNotifications"]],
  ])("after %s reloads exactly what changed", async (_name, patch, reloads) => {
    const h = await started();
    h.summary({});
    h.summary(patch);
    await h.finish();
    expect(h.take()).toEqual(["setSummary 0", "setSummary " + JSON.stringify(patch.unreadMessages ?? 0), ...reloads]);
  });

  it("announces a new notification with the previous time once its reload has finished", async () => {
    const h = await started();
    h.summary({});
    h.summary({ latestUnreadAt: "2025-01-02T03:09:00.000Z", unreadNotifications: 2 });
    await vi.advanceTimersByTimeAsync(0);
    expect(h.take()).toEqual(["setSummary 0", "setSummary 0", "loadNotifications"]);
    await h.finish();
    expect(h.take()).toEqual(["announce " + base.latestUnreadAt]);
  });

  it("counts a party given as an object as changed at every summary", async () => {
    const h = await started();
    for (let i = 0; i < 3; i++) h.summary({ party: { lobbyId: 101 } });
    expect(h.take().filter((c) => c === "reloadLobbyContext")).toHaveLength(2);
  });

  it("skips a summary that is not an object", async () => {
    const h = await started();
    h.summary({});
    for (const odd of [null, 5, "x", [1]]) h.raw(odd);
    expect(h.take()).toEqual(["setSummary 0"]);
  });

  it.each<[string, boolean, boolean, string[]]>([
    ["without the live feed", false, false, ["loadLobbies", "loadFriends", "loadNotifications", "loadConversations"]],
    [
      "without the live feed, in the background",
      false,
      true,
      ["loadLobbies", "loadFriends", "loadNotifications", "loadConversations"],
    ],
    ["with the live feed", true, false, ["loadLobbies", "loadFriends"]],
    ["with the live feed, in the background", true, true, []],
  ])("polls every 30 s %s", async (_name, connected, inactive, loads) => {
    const h = await started();
    h.status(connected);
    h.setInactive(inactive);
    await vi.advanceTimersByTimeAsync(29_999);
    expect(h.take()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.take()).toEqual(loads);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(h.take()).toEqual(loads);
  });

  it("reloads the lobbies and the notifications when the window gains the focus", async () => {
    const h = await started();
    window.dispatchEvent(new Event("focus"));
    expect(h.take()).toEqual(["loadLobbies", "loadNotifications"]);
  });

  it("stops the feed, the poll and the focus reload, and announces nothing after it is stopped", async () => {
    const h = await started();
    h.summary({});
    h.summary({ latestUnreadAt: "2025-01-02T03:09:00.000Z" });
    h.stop();
    await h.finish();
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(120_000);
    h.summary({ unreadMessages: 4 });
    expect(h.take()).toEqual(["setSummary 0", "setSummary 0", "loadNotifications"]);
    expect(h.feedStopped()).toBe(true);
  });
});
