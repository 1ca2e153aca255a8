// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { dataStart, useDataStore } from "../../../domains/store";
import { useRouterStore } from "../../../shared/state/navigation";
import { useToastStore } from "../../../shared/state/toast";
import { useAuthStore } from "../../../shared/state/session";
import { useSettingsStore } from "../../../shared/state/settings";
import { lobbyOf, roomOf } from "../../../domains/lobby/fixtures";
import { loadRoom } from "../../../domains/lobby";
import { TEXT_ROOM_STALE } from "./dialogParts";
import { LobbyDialogHost, TEXT_ROOM_LOADING, TEXT_ROOM_UNAVAILABLE } from "./LobbyDialogHost";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const sent: Array<{ key: string; body: string }> = [];
/** The service's refusal of a new lobby, when set. */
const createRefusal: { message: string | null } = { message: null };
/** What the room load answers: the room, or a failure. */
const roomAnswer: { room: unknown } = { room: null };
vi.mock("../../../shared/platform/api", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../../shared/platform/api")>()),
  apiRequest: async (path: string, options: { method?: string; body?: unknown } = {}) => {
    const key = (options.method ?? "GET") + " " + path;
    sent.push({ key, body: JSON.stringify(options.body) });
    if (key === "POST /api/posts") {
      if (createRefusal.message) throw new Error(createRefusal.message);
      return { id: 77 };
    }
    if (key.endsWith("/detail")) {
      if (roomAnswer.room === null) throw new Error("offline");
      return roomAnswer.room;
    }
    if (key === "GET /api/app/lobbies") return { lobbies: useDataStore.getState().lobbies };
    return null;
  },
}));

let host: HTMLDivElement;
let root: Root;

beforeEach(() => {
  sent.length = 0;
  useDataStore.setState(dataStart(), true);
  useSettingsStore.setState({ createLobbyOpen: false, editLobbyId: null });
  useAuthStore.setState({ user: { id: 11, displayName: "سارا", rank: "CRUSADER", mainPosition: "POS4" } as never });
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  act(() => root.render(<LobbyDialogHost />));
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  useToastStore.setState({ toasts: [] });
  vi.useRealTimers();
});

const dialog = () => document.querySelector<HTMLElement>('[role="dialog"]');
/** A button by its text, its label or its leading line, inside the section of that title when one is given. */
const button = (name: string, sectionTitle?: string) => {
  const scope = sectionTitle
    ? [...dialog()!.querySelectorAll("section")].find((s) => s.querySelector("h3")?.textContent === sectionTitle)!
    : dialog()!;
  const found = [...scope.querySelectorAll("button")].find(
    (b) =>
      b.textContent?.trim() === name ||
      b.getAttribute("aria-label") === name ||
      b.querySelector("span")?.textContent === name,
  );
  if (!found) throw new Error("no button " + name);
  return found;
};
const press = async (name: string, sectionTitle?: string) => {
  await act(async () => button(name, sectionTitle).click());
};
const typeInto = async (el: HTMLInputElement | HTMLTextAreaElement, text: string) => {
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  await act(async () => {
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(el, text);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
};
const save = () => press(dialog()!.querySelector("footer button")!.textContent!.trim());
const pressed = (name: string) => button(name).getAttribute("aria-pressed") === "true";

function edit(lobby: ReturnType<typeof lobbyOf>, room = roomOf()) {
  act(() => {
    useDataStore.setState({ lobbies: [lobby], rooms: { [lobby.id]: room } });
    useSettingsStore.getState().setEditLobbyId(lobby.id);
  });
}

describe("editing a standard lobby", () => {
  const lobby = lobbyOf({
    id: 5,
    myStatus: "HOST",
    hostPosition: "POS3",
    neededPositions: ["POS1", "POS2", "POS4", "POS5"],
    memberCount: 4,
    description: "یه توضیح به اندازهٔ کافی",
    hasVoice: true,
  });

  it("refuses fewer needed positions than the members, after the first save", async () => {
    edit(lobby);
    expect(dialog()!.querySelector("h2")!.textContent).toBe("ویرایش لابی");
    const needed = "دنبال چه پوزیشنهایی هستی؟";
    await press("کری", needed);
    await press("مید", needed);
    expect(dialog()!.textContent).not.toContain("ظرفیت کمتر نمیشه");
    await save();
    expect(dialog()!.textContent).toContain("الان ۴ نفر توی پارتی هستن؛ ظرفیت کمتر نمیشه.");
    expect(button("ذخیرهٔ تغییرات").disabled).toBe(true);
    expect(sent).toEqual([]);
    await press("مید", needed);
    expect(dialog()!.textContent).not.toContain("ظرفیت کمتر نمیشه");
    expect(button("ذخیرهٔ تغییرات").disabled).toBe(false);
  });

  it("sends no start keys when the start is untouched, and closes", async () => {
    edit(lobby);
    await save();
    const patch = sent.find((s) => s.key === "PATCH /api/posts/5")!;
    expect(patch.body).toBe(
      '{"description":"یه توضیح به اندازهٔ کافی","hasVoice":true,"teamspeak":false,"voiceLink":"","gameMode":"ALL_PICK",' +
        '"regions":["EU_WEST"],"position":"POS3","neededPositions":["POS1","POS2","POS4","POS5"]}',
    );
    expect(dialog()).toBeNull();
    expect(useSettingsStore.getState().editLobbyId).toBeNull();
  });

  it.each([
    ["a game-platform group link", "https://steamcommunity.com/groups/varkolin", "گروه استیم", ""],
    ["an own link", "https://discord.gg/x", "لینک خودم", "https://discord.gg/x"],
  ])("opens with %s as the voice choice", async (_n, voiceLink, chosen, field) => {
    edit(lobby, roomOf({ voiceLink }));
    expect(pressed(chosen)).toBe(true);
    await press("لینک خودم");
    expect(dialog()!.querySelector<HTMLInputElement>('input[aria-label="لینک ویس"]')!.value).toBe(field);
  });
});

describe("editing a LAN lobby", () => {
  const lan = lobbyOf({
    id: 8,
    kind: "LAN",
    myStatus: "HOST",
    memberCount: 6,
    partySize: 8,
    isp: "MCI",
    autoAccept: false,
    description: "لابی LAN با بچههای کرج",
    hasVoice: true,
  });
  const room = roomOf({
    kind: "LAN",
    voiceLink: "https://discord.gg/lan",
    lan: { tool: "SoftEther", network: "varkolin", password: "s3cret", hostAddress: "10.0.0.5" },
  });

  it("offers only the capacities the members fit in", () => {
    edit(lan, room);
    const capacities = ["۲", "۳", "۴", "۵", "۶", "۷", "۸", "۹", "۱۰"].map((n) => [n, button(n).disabled]);
    expect(capacities).toEqual([
      ["۲", true],
      ["۳", true],
      ["۴", true],
      ["۵", true],
      ["۶", false],
      ["۷", false],
      ["۸", false],
      ["۹", false],
      ["۱۰", false],
    ]);
    expect(pressed("۸")).toBe(true);
  });

  it("shows the link field without an option picker when TeamSpeak is off, and sends the network details", async () => {
    edit(lan, room);
    expect(() => button("لینک خودم")).toThrow();
    const link = dialog()!.querySelector<HTMLInputElement>('input[aria-label="لینک ویس"]')!;
    expect(link.value).toBe("https://discord.gg/lan");
    expect(dialog()!.querySelector<HTMLInputElement>('input[placeholder="اگه رمز داره"]')!.value).toBe("s3cret");
    await press("باز");
    await save();
    const patch = JSON.parse(sent.find((s) => s.key === "PATCH /api/posts/8")!.body);
    expect(Object.keys(patch)).toEqual([
      "description",
      "gameMode",
      "isp",
      "autoAccept",
      "partySize",
      "hasVoice",
      "teamspeak",
      "voiceLink",
      "lanTool",
      "lanNetwork",
      "lanPassword",
      "lanHostAddress",
    ]);
    expect(patch).toMatchObject({ autoAccept: true, voiceLink: "https://discord.gg/lan", lanPassword: "s3cret" });
  });

  it("shows the form only once the room is known, so the network details are never saved empty", async () => {
    const form = () => dialog()?.querySelector<HTMLInputElement>('input[placeholder="اگه رمز داره"]') ?? null;
    const flush = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));
    roomAnswer.room = room;
    act(() => {
      useDataStore.setState({ lobbies: [lan], rooms: {} });
      useSettingsStore.getState().setEditLobbyId(lan.id);
    });
    // at once a dialog that says the room is being read, without a form
    expect(dialog()!.textContent).toContain(TEXT_ROOM_LOADING);
    expect(form()).toBeNull();
    await flush();
    expect(form()!.value).toBe("s3cret");

    // a room that cannot be read: no form, the dialog says so and can try again
    act(() => useSettingsStore.getState().setEditLobbyId(null));
    roomAnswer.room = null;
    act(() => {
      useDataStore.setState({ rooms: {} });
      useSettingsStore.getState().setEditLobbyId(lan.id);
    });
    await flush();
    expect(form()).toBeNull();
    expect(dialog()!.querySelector('[role="alert"]')!.textContent).toBe(TEXT_ROOM_UNAVAILABLE);
    roomAnswer.room = room;
    act(() => button("دوباره امتحان کن").click());
    await flush();
    expect(form()!.value).toBe("s3cret");
    expect(sent.filter((s) => s.key.startsWith("PATCH"))).toEqual([]);
  });

  it("keeps the open form and what was typed when a reload of the room fails, and says it may be old", async () => {
    edit(lan, room);
    await typeInto(dialog()!.querySelector("textarea")!, "متن تازهٔ میزبان");
    roomAnswer.room = null;
    await act(async () => void (await loadRoom(lan.id)));
    expect(dialog()!.querySelector("textarea")!.value).toBe("متن تازهٔ میزبان");
    expect(dialog()!.textContent).toContain(TEXT_ROOM_STALE);
  });

  it("offers TeamSpeak when the lobby's room has it", () => {
    edit(lan, { ...room, teamspeak: true });
    expect(pressed("تیماسپیک")).toBe(true);
  });
});

describe("creating", () => {
  it("schedules a start 30 minutes after the press and opens the new lobby", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(Date.parse("2025-03-01T10:00:00.000Z"));
    act(() => useSettingsStore.getState().setCreateLobbyOpen(true));
    expect(dialog()!.querySelector("h2")!.textContent).toBe("ساخت لابی");
    // the own position (POS4) is not among the needed ones, and the picker keeps it out
    expect(pressed("ساپورت نرم")).toBe(true);
    await typeInto(dialog()!.querySelector("textarea")!, "یه تیم آروم برای شب");
    const later = [...dialog()!.querySelectorAll<HTMLInputElement>('input[type="radio"]')][1];
    await act(async () => later.click());
    await save();
    const create = JSON.parse(sent.find((s) => s.key === "POST /api/posts")!.body);
    expect(create).toMatchObject({
      position: "POS4",
      rank: "CRUSADER",
      neededPositions: ["POS1", "POS2", "POS3", "POS5"],
      sessionType: "SCHEDULED",
      startAt: "2025-03-01T10:30:00.000Z",
    });
    expect(useSettingsStore.getState().createLobbyOpen).toBe(false);
    expect(useRouterStore.getState().route).toEqual({ screen: "lobby", lobbyId: 77 });
  });

  it("shows a refusal beside its buttons, where it stays until the next attempt, and stays open", async () => {
    createRefusal.message = "الان یه لابی فعال داری.";
    try {
      act(() => useSettingsStore.getState().setCreateLobbyOpen(true));
      await typeInto(dialog()!.querySelector("textarea")!, "یه تیم آروم برای شب");
      await save();
      expect(dialog()!.querySelector('footer [role="alert"]')?.textContent).toBe("الان یه لابی فعال داری.");
      expect(useToastStore.getState().toasts).toEqual([]);
      expect(useSettingsStore.getState().createLobbyOpen).toBe(true);
      createRefusal.message = null;
      await save();
      expect(useSettingsStore.getState().createLobbyOpen).toBe(false);
    } finally {
      createRefusal.message = null;
    }
  });

  it("opens the LAN dialog in national-internet mode and closes on Escape", async () => {
    act(() => {
      useDataStore.setState({ nationalInternet: true });
      useSettingsStore.getState().setCreateLobbyOpen(true);
    });
    expect(dialog()!.querySelector("h2")!.textContent).toBe("ساخت لابی LAN");
    await act(async () => {
      document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    });
    expect(dialog()).toBeNull();
    expect(useSettingsStore.getState().createLobbyOpen).toBe(false);
  });
});
