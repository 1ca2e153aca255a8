// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { dataStart, useDataStore } from "../../../domains/store";
import { type Lobby } from "../../../domains/lobby";
import { deferred, mount, typeInto, type Mounted } from "../../../shared/ui/testing";
import { useAuthStore } from "../../../shared/state/session";
import { LobbyChat } from "./LobbyChat";

const calls = vi.hoisted(() => ({ send: vi.fn(), load: vi.fn() }));
vi.mock("../../../domains/lobby/actions", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../../domains/lobby/actions")>()),
  sendLobbyMessage: calls.send,
  loadLobbyMessages: calls.load,
}));

const message = (id: number, body: string) => ({
  id,
  senderId: 9,
  senderName: "نیما",
  body,
  createdAt: "2026-01-01T10:00:00.000Z",
  system: false,
});

let mounted: Mounted;
const scrolled: Element[] = [];

beforeEach(() => {
  calls.send.mockReset();
  calls.load.mockReset().mockResolvedValue(undefined);
  scrolled.length = 0;
  // a scroll of the whole room is what must not happen
  Element.prototype.scrollIntoView = function (this: Element) {
    scrolled.push(this);
  };
  useAuthStore.setState({ user: { id: 7 } as never });
  useDataStore.setState({ ...dataStart(), lobbyMessages: { 3: [message(1, "سلام")] } }, true);
  mounted = mount(<LobbyChat lobby={{ id: 3, myStatus: "HOST" } as Lobby} />);
});

afterEach(() => mounted.unmount());

const field = () => mounted.el.querySelector("input")!;
const list = () => mounted.el.querySelector<HTMLElement>('[data-testid="lobby-chat-list"]')!;

describe("the lobby chat", () => {
  it("keeps what the player typed while a message was on its way", async () => {
    const answer = deferred<boolean>();
    calls.send.mockReturnValue(answer.promise);
    typeInto(field(), "ara 9 shab?");
    await act(async () => field().form!.requestSubmit());
    expect(calls.send).toHaveBeenCalledWith(3, "ara 9 shab?");
    typeInto(field(), "ara 9 shab? man hastam");
    await act(async () => answer.resolve(true));
    expect(field().value).toBe("man hastam");
  });

  it("scrolls only its own list to the newest message", async () => {
    Object.defineProperty(list(), "scrollHeight", { configurable: true, value: 900 });
    act(() => useDataStore.setState({ lobbyMessages: { 3: [message(1, "سلام"), message(2, "کی بازی؟")] } }));
    expect(scrolled).toEqual([]);
    expect(list().scrollTop).toBe(900);
  });
});
