// @vitest-environment jsdom
// Replies with missing or wrong fields, as an older or broken service may send them: the screens show what they can.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { dataStart, useDataStore } from "../../domains/store";
import { ApiError } from "../../shared/platform/api";
import { button, click, flush, mount, type Mounted } from "../../shared/ui/testing";
import { useAuthStore } from "../../shared/state/session";
import { LobbiesScreen } from "./list/LobbiesScreen";
import { loadLobbies } from "../../domains/lobby";
import { LobbyScreen } from "./room/LobbyScreen";

const NoPanel = () => null;

const replies = vi.hoisted(() => new Map<string, unknown>());
vi.mock("../../shared/platform/api", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../shared/platform/api")>()),
  apiRequest: async (path: string) => {
    const key = path.split("?")[0];
    if (!replies.has(key)) throw new Error("offline");
    const reply = replies.get(key);
    if (reply instanceof Error) throw reply;
    return reply;
  },
}));

// a LAN lobby without seats, positions, regions or host; a standard one without lists; two that are no lobby at all
const lanLobby = { id: 5, kind: "LAN", status: "ACTIVE", myStatus: "HOST", memberCount: 2, partySize: 10 };
const standard = { id: 6, kind: "STANDARD", status: "ACTIVE", host: { displayName: "نیما" }, description: null };
const feed = { lobbies: [lanLobby, standard, { kind: "LAN" }, "junk", null], nationalInternet: true };
const room = {
  kind: "LAN",
  accepted: [{ memberId: 3, displayName: "سارا", team: "RADIANT", position: "POS1" }, { displayName: "بی‌شناسه" }],
  pending: 7,
};

let mounted: Mounted | undefined;
beforeEach(() => {
  replies.clear();
  useDataStore.setState(dataStart(), true);
  useAuthStore.setState({ user: { id: 7, displayName: "آرش", rank: "LEGEND", mainPosition: "POS2" } as never });
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
  vi.restoreAllMocks();
});

describe("a malformed reply", () => {
  it("keeps the lobbies that have an id and shows them with empty lists", async () => {
    replies.set("/api/app/lobbies", feed);
    await loadLobbies();
    expect(useDataStore.getState().lobbies.map((l) => [l.id, l.lanSeats, l.openPositions, l.regions])).toEqual([
      [5, [], [], []],
      [6, [], [], []],
    ]);
    mounted = mount(<LobbiesScreen />);
    await flush();
    expect(mounted.el.querySelectorAll("article").length).toBe(2);
    expect(mounted.el.textContent).toContain("نیما");
  });

  it("shows a room whose lists are missing or broken, skipping members without an id", async () => {
    replies.set("/api/app/lobbies", feed);
    replies.set("/api/app/lobbies/5", lanLobby);
    replies.set("/api/posts/5/detail", room);
    await loadLobbies();
    mounted = mount(<LobbyScreen lobbyId={5} networkPanel={NoPanel} />);
    await flush();
    await flush();
    expect(useDataStore.getState().rooms[5]?.accepted.map((m) => m.displayName)).toEqual(["سارا"]);
    expect(mounted.el.querySelector("h1, h2")?.textContent).toBeTruthy();
    expect(mounted.el.textContent).toContain("سارا");
  });
});

describe("a lobby screen whose first load fails", () => {
  it("says why and loads again on a retry", async () => {
    replies.set("/api/app/lobbies/6", new ApiError("سرور جواب نداد.", 502));
    mounted = mount(<LobbyScreen lobbyId={6} networkPanel={NoPanel} />);
    await flush();
    expect(mounted.el.querySelector('[role="alert"]')?.textContent).toBe("سرور جواب نداد.");
    replies.set("/api/app/lobbies/6", standard);
    await click(button(mounted.el, "دوباره امتحان کن"));
    await flush();
    expect(mounted.el.querySelector("h1, h2")?.textContent).toBe("لابی نیما");
  });
});
