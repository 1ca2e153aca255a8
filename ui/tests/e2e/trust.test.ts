// What a player can trust on screen, against the stand-in: a failed reload keeps the room and the open edit form, a
// player who left is no longer drawn in the room, a click never moves another card or request under the pointer,
// and every outcome that used to pass in silence says something.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { installFakeShell, keepScreen, type FakeLanConfig } from "./harness";
import { standinAvailable, standinSuite } from "./standin";

const available = standinAvailable();

// accounts and lobbies of the stand-in's world
const LAN_HOST = 1; // hosts the LAN lobby 101
const LAN_MEMBER = 2; // a member of 101
const LAN_LOBBY = 101;
const FREE_PLAYER = 4; // in no lobby
/** A call's bound in the interface (API_TIMEOUT_MS), and a second more. */
const PAST_THE_BOUND_MS = 31_000;

interface LobbyFacts {
  host: { displayName: string };
  memberCount: number;
  partySize: number;
}
interface RoomFacts {
  accepted: Array<{ displayName: string }>;
}
interface FriendsFacts {
  incoming: Array<{ requestId: number; displayName: string }>;
}
interface Logged {
  method: string;
  path: string;
}

describe.skipIf(!available)("what the player can trust", () => {
  const suite = standinSuite("e2e-trust-dist");

  async function api<T>(userId: number, path: string, method = "GET", body?: unknown): Promise<T> {
    const { token } = (await suite.standin.control("token", { userId })) as { token: string };
    return (await suite.standin.api(token, method, path, body)) as T;
  }
  const requests = async (method: string, path: string) =>
    ((await suite.standin.control("requests", undefined, "GET")) as Logged[]).filter(
      (r) => r.method === method && r.path === path,
    );

  interface OpenOptions {
    lan?: FakeLanConfig;
    beforeLoad?: (p: Page) => Promise<unknown>;
  }

  /** A fresh world, the user signed in inside the (fake) desktop shell, on the lobby list. */
  async function signIn(userId: number, { lan = {}, beforeLoad }: OpenOptions = {}): Promise<Page> {
    await suite.standin.control("reset");
    const { token } = (await suite.standin.control("token", { userId })) as { token: string };
    const page = await suite.browser.newPage({ viewport: { width: 1320, height: 900 } });
    await installFakeShell(page, { token, lan });
    await beforeLoad?.(page);
    await page.goto(suite.pages.url + "/index.html");
    await page.getByRole("button", { name: "پروفایل من" }).waitFor();
    return page;
  }

  async function openLobby(userId: number, lobbyId: number, options: OpenOptions = {}) {
    const host = (await api<LobbyFacts>(LAN_HOST, `/api/app/lobbies/${lobbyId}`)).host.displayName;
    const page = await signIn(userId, options);
    await page.getByRole("link", { name: "لابی " + host }).click();
    const screen = page.locator('[data-screen="lobby"]');
    await screen.getByRole("heading", { name: "لابی " + host }).waitFor();
    return { page, screen };
  }

  const shot = async (page: Page, name: string) => {
    await page.evaluate(() => document.fonts.ready);
    await keepScreen(page, name);
  };

  describe("a room that cannot be reloaded", () => {
    it("keeps the room, the host's open edit form and what was typed, and says the data may be old", async () => {
      const { page, screen } = await openLobby(LAN_HOST, LAN_LOBBY);
      const member = (await api<RoomFacts>(LAN_HOST, `/api/posts/${LAN_LOBBY}/detail`)).accepted[0].displayName;
      const room = screen.getByRole("region", { name: "لابی LAN" });
      await room.getByText(member).waitFor();
      await screen.getByRole("button", { name: "ویرایش", exact: true }).click();
      const dialog = page.getByRole("dialog", { name: "ویرایش لابی LAN" });
      const description = dialog.getByRole("textbox", { name: "توضیحات" });
      await description.fill("امشب ساعت ۱۰ با ویس، فقط اروپا");

      // from now on the room cannot be read; a new request makes the next reload of the list ask for it again
      await suite.standin.control("script", { path: `/api/posts/${LAN_LOBBY}/detail`, status: 500, times: 1000 });
      await suite.standin.control("requests", undefined, "DELETE");
      await suite.standin.control(`lobbies/${LAN_LOBBY}/members`, { userId: 30, status: "PENDING" });
      await page.evaluate(() => window.dispatchEvent(new Event("focus")));
      await expect
        .poll(async () => (await requests("GET", `/api/posts/${LAN_LOBBY}/detail`)).length)
        .toBeGreaterThan(0);

      const stale = "اطلاعات لابی بهروز نشد؛ چیزی که میبینی شاید قدیمی باشه.";
      await dialog.getByRole("status").getByText(stale).waitFor();
      expect(await description.inputValue()).toBe("امشب ساعت ۱۰ با ویس، فقط اروپا");
      // behind it the host's own room as last read: names, no visitor's join button
      await screen.getByText(stale).waitFor();
      expect(await room.getByText(member).count()).toBe(1);
      expect(await room.getByText("پر شده").count()).toBe(0);
      expect(await room.getByRole("button", { name: "درخواست جوین" }).count()).toBe(0);
      await shot(page, "room-edit-stale.png");
      await page.close();
    });

    it("opens the edit dialog at once while the room is slow, saying it is being read", async () => {
      const { page, screen } = await openLobby(LAN_HOST, LAN_LOBBY, {
        beforeLoad: () =>
          suite.standin.control("script", { path: `/api/posts/${LAN_LOBBY}/detail`, delayMs: 60_000, times: 5 }),
      });
      await screen.getByRole("button", { name: "ویرایش", exact: true }).click();
      const dialog = page.getByRole("dialog", { name: "ویرایش لابی LAN" });
      await dialog.getByText("داریم اطلاعات لابی رو میخونیم…").waitFor();
      await dialog.getByRole("button", { name: "انصراف" }).click();
      await dialog.waitFor({ state: "detached" });
      await page.close();
    });
  });

  it("draws the members the service has after the player left the lobby", async () => {
    const { page, screen } = await openLobby(LAN_MEMBER, LAN_LOBBY);
    const me = (await api<RoomFacts>(LAN_MEMBER, `/api/posts/${LAN_LOBBY}/detail`)).accepted[0].displayName;
    const room = screen.getByRole("region", { name: "لابی LAN" });
    await room.getByText(me).waitFor();
    await screen.getByRole("button", { name: "ترک لابی" }).click();
    await page.getByRole("dialog", { name: "از لابی بیرون میری؟" }).getByRole("button", { name: "ترک لابی" }).click();
    await page.getByRole("status").getByText("از لابی بیرون اومدی.", { exact: true }).waitFor();

    const lobby = await api<LobbyFacts>(LAN_MEMBER, `/api/app/lobbies/${LAN_LOBBY}`);
    const members = (await api<RoomFacts>(LAN_HOST, `/api/posts/${LAN_LOBBY}/detail`)).accepted;
    expect(members.map((m) => m.displayName)).not.toContain(me);
    await expect.poll(() => room.getByText(me).count()).toBe(0);
    // every seat drawn is one the service counts: the host and the members it still has
    await expect.poll(() => room.locator('[data-seat]:not([data-seat=""])').count()).toBe(lobby.memberCount);
    expect(lobby.memberCount).toBe(members.length + 1);
    await page.close();
  });

  describe("a click that changes a list", () => {
    it("keeps a lobby card under the pointer after a join, so the double click's second press hits nothing else", async () => {
      const page = await signIn(FREE_PLAYER);
      const grid = page.locator("[data-lobby-id]");
      await grid.first().waitFor();
      // the last card that asks to join: once joined, the list puts it first
      const ids = await grid.evaluateAll((els) =>
        els
          .filter((e) => [...e.querySelectorAll("button")].some((b) => b.textContent?.trim() === "درخواست جوین"))
          .map((e) => e.getAttribute("data-lobby-id")),
      );
      const id = ids.at(-1)!;
      const card = page.locator(`[data-lobby-id="${id}"]`);
      expect(await grid.first().getAttribute("data-lobby-id")).not.toBe(id);
      await card.scrollIntoViewIfNeeded();
      const before = (await card.boundingBox())!;
      const button = (await card.getByRole("button", { name: "درخواست جوین" }).boundingBox())!;
      const x = button.x + button.width / 2;
      const y = button.y + button.height / 2;
      // where the card stands, give or take the few pixels a hovered card rises
      const inPlace = async () => Math.abs((await card.boundingBox())!.y - before.y) < 8;

      await page.mouse.click(x, y);
      await card.getByText("منتظر جواب میزبان").waitFor();
      expect(await inPlace()).toBe(true);
      // the second press of a double click, where the first one was
      await page.mouse.down({ clickCount: 2 });
      await page.mouse.up({ clickCount: 2 });
      expect(await inPlace()).toBe(true);
      expect(await page.locator('[data-screen="lobbies"]').count()).toBe(1);

      // once the pointer leaves the list the joined lobby goes first
      await page.mouse.move(5, 5);
      await expect.poll(() => grid.first().getAttribute("data-lobby-id")).toBe(id);
      // one join, to this lobby, and nothing else changed
      const changes = ((await suite.standin.control("requests", undefined, "GET")) as Logged[]).filter(
        (r) => r.method !== "GET" && r.method !== "OPTIONS",
      );
      expect(changes.map((r) => r.method + " " + r.path)).toEqual([`POST /api/posts/${id}/join`]);
      await page.close();
    });

    it("keeps an answered friend request in its place, so the next request's buttons do not come under the pointer", async () => {
      const page = await signIn(LAN_HOST);
      const [first, second] = (await api<FriendsFacts>(LAN_HOST, "/api/friends")).incoming;
      const requestsList = page.getByRole("region", { name: "درخواست دوستی" });
      const row = (r: { requestId: number }) => requestsList.locator(`[data-request="${r.requestId}"]`);
      await row(second).waitFor();
      const secondBefore = (await row(second).boundingBox())!;
      const accept = (await requestsList.getByRole("button", { name: "قبول " + first.displayName }).boundingBox())!;
      const x = accept.x + accept.width / 2;
      const y = accept.y + accept.height / 2;

      await page.mouse.click(x, y);
      await expect
        .poll(async () => (await api<FriendsFacts>(LAN_HOST, "/api/friends")).incoming.map((r) => r.requestId))
        .toEqual([second.requestId]);
      // the page has the answer: the request is gone from its list, or stays answered where it was
      await expect
        .poll(async () => (await row(first).count()) === 0 || (await row(first).getAttribute("data-answered")) !== null)
        .toBe(true);
      expect((await row(second).boundingBox())!.y).toBe(secondBefore.y);
      await page.mouse.down({ clickCount: 2 });
      await page.mouse.up({ clickCount: 2 });

      await page.mouse.move(5, 5);
      await row(first).waitFor({ state: "detached" });
      expect((await api<FriendsFacts>(LAN_HOST, "/api/friends")).incoming.map((r) => r.requestId)).toEqual([
        second.requestId,
      ]);
      expect((await requests("PATCH", `/api/friends/requests/${second.requestId}`)).length).toBe(0);
      await page.close();
    });
  });

  describe("outcomes that say something", () => {
    it("ends a save the stalled service does not answer with a word, and lets the host save again", async () => {
      const { page, screen } = await openLobby(LAN_HOST, LAN_LOBBY, { beforeLoad: (p) => p.clock.install() });
      await screen.getByRole("button", { name: "ویرایش", exact: true }).click();
      const dialog = page.getByRole("dialog", { name: "ویرایش لابی LAN" });
      await dialog.getByRole("textbox", { name: "توضیحات" }).fill("فقط با ویس، ساعت ۱۰");
      await suite.standin.control("script", { path: `/api/posts/${LAN_LOBBY}`, method: "PATCH", delayMs: 120_000 });
      await dialog.getByRole("button", { name: "ذخیرهٔ تغییرات" }).click();
      await dialog.getByRole("button", { name: "یه لحظه…" }).waitFor();
      await expect.poll(async () => (await requests("PATCH", `/api/posts/${LAN_LOBBY}`)).length).toBe(1);
      await page.clock.runFor(PAST_THE_BOUND_MS);
      await dialog.getByRole("alert").getByText("سرور وارکولین جواب نداد؛ یه کم دیگه دوباره امتحان کن.").waitFor();
      expect(await dialog.getByRole("button", { name: "ذخیرهٔ تغییرات" }).isEnabled()).toBe(true);
      await page.close();
    });

    it("says after the sound test what to check when nothing was heard", async () => {
      const page = await signIn(LAN_HOST);
      await page.getByRole("navigation").getByRole("button", { name: "تنظیمات", exact: true }).click();
      const note = page.getByTestId("sound-test-note");
      expect(await note.textContent()).toBe("");
      await page.getByRole("button", { name: "امتحان صدا" }).click();
      await expect
        .poll(() => note.textContent())
        .toBe("صدای امتحانی پخش شد؛ اگه چیزی نشنیدی، خروجی صدای سیستم رو چک کن.");
      await page.close();
    });
  });
});
