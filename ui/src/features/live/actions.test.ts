import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../shared/platform/api";
import { resetDataStore, useDataStore } from "../../domains/store";
import { type Lobby } from "../../domains/lobby";
import { type ServerNotification } from "../../domains/live";
import { useRouterStore } from "../../shared/state/navigation";
import type { Route } from "../../shared/state/routes";
import { useToastStore } from "../../shared/state/toast";
import { useSettingsStore } from "../../shared/state/settings";
import { announceNewNotification, markAllNotificationsRead, markNotificationRead, reloadLobbyContext } from "./actions";

// The web service as these tests answer it: "METHOD path" → a value, or an error to throw.
let replies: Record<string, unknown>;
const requests: string[] = [];
let inactive = false;
const chime = vi.fn();

vi.mock("../../shared/platform/api", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../shared/platform/api")>()),
  apiRequest: async (path: string, options: { method?: string } = {}) => {
    const key = `${options.method ?? "GET"} ${path}`;
    requests.push(key);
    if (!(key in replies)) throw new ApiError("پیدا نشد", 404);
    const reply = replies[key];
    if (reply instanceof Error) throw reply;
    return reply;
  },
}));
vi.mock("../../shared/platform/shell", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../shared/platform/shell")>()),
  isWindowInactive: () => inactive,
}));
vi.mock("./chime", () => ({ playChime: () => chime() }));

const note = (id: number, patch: Partial<ServerNotification> = {}): ServerNotification => ({
  id,
  type: "NEW_MESSAGE",
  title: "پیام تازه " + id,
  body: null,
  link: null,
  read: false,
  createdAt: `2025-01-02T03:0${id}:00.000Z`,
  ...patch,
});

beforeEach(() => {
  replies = {};
  requests.length = 0;
  inactive = false;
  chime.mockReset();
  resetDataStore();
  useToastStore.setState({ toasts: [] });
  useRouterStore.getState().reset();
  useSettingsStore.setState({ sound: true });
});
afterEach(() => vi.clearAllTimers());

const readFlags = () => useDataStore.getState().notifications.map((n) => [n.id, n.read]);

describe("marking read", () => {
  it("marks one at once and keeps the mark when the service fails", async () => {
    useDataStore.setState({ notifications: [note(2), note(1)] });
    replies["PATCH /api/notifications/2"] = new ApiError("خطا", 500);
    const done = markNotificationRead(2);
    expect(readFlags()).toEqual([
      [2, true],
      [1, false],
    ]);
    await done;
    expect(requests).toEqual(["PATCH /api/notifications/2"]);
    expect(readFlags()).toEqual([
      [2, true],
      [1, false],
    ]);
  });

  it("sends no request for an id that is not one", async () => {
    useDataStore.setState({ notifications: [note(2, { id: "2/../x" as unknown as number })] });
    await markNotificationRead("2/../x" as unknown as number);
    expect(requests).toEqual([]);
  });

  it("marks all at once and keeps the marks when the service fails", async () => {
    useDataStore.setState({ notifications: [note(3), note(2, { read: true }), note(1)] });
    replies["PATCH /api/dashboard/notifications"] = new ApiError("خطا", 0);
    await markAllNotificationsRead();
    expect(requests).toEqual(["PATCH /api/dashboard/notifications"]);
    expect(readFlags()).toEqual([
      [3, true],
      [2, true],
      [1, true],
    ]);
  });
});

describe("announcing a new notification", () => {
  const toasts = () =>
    useToastStore
      .getState()
      .toasts.map(({ tone, title, description, action }) => ({ tone, title, description, action }));

  it.each<[string, Partial<ServerNotification>, string | undefined, Route | undefined]>([
    [
      "with a link to a screen and a body",
      { link: "/dashboard/messages/5", body: "کاوه: بیا" },
      "کاوه: بیا",
      { screen: "messages", conversationId: 5 },
    ],
    ["with a site page only", { link: "/blog/x" }, undefined, undefined],
    ["without link or body", { body: "" }, undefined, undefined],
  ])("a toast %s", (_name, patch, description, route) => {
    useDataStore.setState({ notifications: [note(4, { read: true }), note(3, patch), note(1)] });
    announceNewNotification("2025-01-02T03:02:00.000Z");
    expect(toasts()).toEqual([
      { tone: "info", title: "پیام تازه 3", description, action: route ? { label: "دیدن", route } : undefined },
    ]);
    expect(chime).toHaveBeenCalledTimes(1);
  });

  it("plays no chime with the sound off", () => {
    useSettingsStore.setState({ sound: false });
    useDataStore.setState({ notifications: [note(3)] });
    announceNewNotification(null);
    expect(toasts()).toHaveLength(1);
    expect(chime).not.toHaveBeenCalled();
  });

  it.each([
    ["while the window is in the background", true, [note(3)]],
    ["when nothing is newer than the previous time", false, [note(1)]],
  ])("shows nothing %s", (_name, background, list) => {
    inactive = background;
    useDataStore.setState({ notifications: list });
    announceNewNotification("2025-01-02T03:02:00.000Z");
    expect(toasts()).toEqual([]);
    expect(chime).not.toHaveBeenCalled();
  });
});

describe("reloading the lobbies around the user", () => {
  const lobby = (id: number, myStatus: string | null) => ({ id, myStatus }) as Lobby;

  it.each<[string, Route, Lobby[], Lobby | null, string[]]>([
    ["on the list, in no lobby", { screen: "lobbies" }, [lobby(1, null)], null, ["GET /api/app/lobbies"]],
    [
      "on the list, in a lobby",
      { screen: "lobbies" },
      [lobby(1, null), lobby(2, "ACCEPTED")],
      null,
      ["GET /api/app/lobbies", "GET /api/posts/2/detail"],
    ],
    [
      "on the own lobby",
      { screen: "lobby", lobbyId: 2 },
      [lobby(2, "HOST")],
      lobby(2, "HOST"),
      ["GET /api/app/lobbies", "GET /api/app/lobbies/2", "GET /api/posts/2/detail"],
    ],
    [
      "on a lobby the user is invited to",
      { screen: "lobby", lobbyId: 9 },
      [lobby(2, "HOST")],
      lobby(9, "INVITED"),
      ["GET /api/app/lobbies", "GET /api/app/lobbies/9", "GET /api/posts/2/detail", "GET /api/posts/9/detail"],
    ],
    [
      "on a lobby the user only asked to join",
      { screen: "lobby", lobbyId: 9 },
      [],
      lobby(9, "PENDING"),
      ["GET /api/app/lobbies", "GET /api/app/lobbies/9"],
    ],
  ])("%s", async (_name, route, lobbies, shown, wanted) => {
    useRouterStore.setState({ route });
    replies["GET /api/app/lobbies"] = { lobbies };
    if (shown) replies[`GET /api/app/lobbies/${shown.id}`] = shown;
    for (const id of [2, 9]) replies[`GET /api/posts/${id}/detail`] = { kind: "STANDARD" };
    await reloadLobbyContext();
    expect(requests).toEqual(wanted);
  });
});
