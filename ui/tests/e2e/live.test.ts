// Live updates and the notification bell against the stand-in: summaries from the page's own event stream (plain
// browser) or from the shell's events, the reloads and the toast they bring, and the bell's list.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { keepSettledScreen, emit, installFakeShell, shellCalls, type ShellConfig } from "./harness";
import { standinAvailable, standinSuite } from "./standin";

const available = standinAvailable();

interface Logged {
  method: string;
  path: string;
}

/** Records the frequencies of the page's chime instead of playing them. */
async function recordChimes(page: Page): Promise<void> {
  await page.addInitScript(() => {
    const w = window as unknown as { __chimes: number[]; AudioContext: unknown };
    w.__chimes = [];
    const param = { value: 0, setValueAtTime() {}, linearRampToValueAtTime() {}, exponentialRampToValueAtTime() {} };
    w.AudioContext = class {
      currentTime = 0;
      destination = {};
      resume() {
        return Promise.resolve();
      }
      createGain() {
        return { gain: { ...param }, connect() {} };
      }
      createOscillator() {
        const oscillator = {
          type: "",
          frequency: { ...param },
          connect() {},
          start: () => w.__chimes.push(oscillator.frequency.value),
          stop() {},
        };
        return oscillator;
      }
    };
  });
}

const chimes = (page: Page) => page.evaluate(() => (window as unknown as { __chimes: number[] }).__chimes);

/** The window stays where it is but no longer has the focus. */
const sendToBackground = (page: Page) =>
  page.evaluate(() => {
    document.hasFocus = () => false;
  });

describe.skipIf(!available)("live updates and notifications against the stand-in", () => {
  const suite = standinSuite("e2e-live-dist");

  const tokenFor = async (userId: number) =>
    ((await suite.standin.control("token", { userId })) as { token: string }).token;
  const requestsMade = async (method: string, path: string) =>
    ((await suite.standin.control("requests", undefined, "GET")) as Logged[]).filter(
      (r) => r.method === method && r.path === path,
    ).length;
  const notify = (fields: Record<string, unknown>) => suite.standin.control("notifications", { userId: 1, ...fields });

  /** Signed in as the given user; inside the fake shell when `shell` is given, else as a plain browser tab. */
  async function signedIn(userId: number, shell?: Omit<ShellConfig, "token">): Promise<Page> {
    await suite.standin.control("reset");
    const token = await tokenFor(userId);
    const page = await suite.browser.newPage({ viewport: { width: 1320, height: 820 } });
    await recordChimes(page);
    if (shell) await installFakeShell(page, { ...shell, token });
    else await page.addInitScript((t) => sessionStorage.setItem("varkolin:dev-session", t), token);
    await page.goto(suite.pages.url + "/index.html");
    await page.getByRole("complementary", { name: "دوستان" }).getByText("آنلاین —").waitFor();
    return page;
  }

  const bell = (page: Page) => page.getByRole("button", { name: /^اعلانها/ });
  const toasts = (page: Page) => page.locator('[aria-live="polite"] [role="status"]');

  it("in a browser, a new notification on the stream reloads the list and toasts; in the background it only reloads", async () => {
    const page = await signedIn(1);
    await expect.poll(() => bell(page).getAttribute("aria-label")).toBe("اعلانها، ۱ خوندهنشده");
    // the page reads the stream itself; its first summary is only kept
    await expect.poll(() => requestsMade("GET", "/api/app/events")).toBe(1);
    await page.waitForTimeout(500);
    expect(await toasts(page).count()).toBe(0);

    // a change of the unread messages reloads the conversations and shows on the rail's badge
    const conversationLoads = await requestsMade("GET", "/api/dashboard/messages");
    await suite.standin.control("summary", { userId: 1, unreadMessages: 7 });
    await page
      .getByRole("navigation")
      .getByRole("button", { name: /پیامها/ })
      .getByText("۷")
      .waitFor();
    await expect.poll(() => requestsMade("GET", "/api/dashboard/messages")).toBeGreaterThan(conversationLoads);
    expect(await toasts(page).count()).toBe(0);

    await notify({
      type: "NEW_MESSAGE",
      title: "پیام تازه از سینا",
      body: "سینا: بریم؟",
      link: "/dashboard/messages/3",
    });
    const toast = toasts(page).filter({ hasText: "پیام تازه از سینا" });
    await toast.getByText("سینا: بریم؟").waitFor();
    await expect.poll(() => bell(page).getAttribute("aria-label")).toBe("اعلانها، ۲ خوندهنشده");
    expect(await chimes(page)).toEqual([880, 1318.5]);
    await toast.getByRole("button", { name: "دیدن" }).click();
    await page.locator('[data-screen="messages"]').waitFor();
    await page.getByRole("region", { name: "گفتگو", exact: true }).getByRole("heading", { name: "سینا" }).waitFor();

    await sendToBackground(page);
    await notify({ title: "لابی تازه", link: "/dashboard/post/104" });
    await expect.poll(() => bell(page).getAttribute("aria-label")).toBe("اعلانها، ۳ خوندهنشده");
    await page.waitForTimeout(300);
    expect(await toasts(page).filter({ hasText: "لابی تازه" }).count()).toBe(0);
    expect(await chimes(page)).toEqual([880, 1318.5]);
    await page.close();
  });

  it("inside the shell, summaries come from its events, and a link that maps to no screen toasts without an action", async () => {
    const page = await signedIn(1, { live: { connected: true, summary: null } });
    const first = (await suite.standin.api(await tokenFor(1), "GET", "/api/dashboard/notifications")) as Array<{
      read: boolean;
      createdAt: string;
    }>;
    const latestUnreadAt = first.find((n) => !n.read)!.createdAt;
    const summary = {
      latestUnreadAt,
      unreadNotifications: 1,
      unreadMessages: 2,
      party: 101,
      nationalInternet: true,
      lanNetwork: true,
    };
    await emit(page, "live://summary", summary);
    const made = (await notify({ type: "ANNOUNCEMENT", title: "خبر تازه", link: "/blog/patch" })) as {
      createdAt: string;
    };
    await emit(page, "live://summary", { ...summary, latestUnreadAt: made.createdAt, unreadNotifications: 2 });
    const toast = toasts(page).filter({ hasText: "خبر تازه" });
    await toast.waitFor();
    expect(await toast.getByRole("button", { name: "دیدن" }).count()).toBe(0);
    await expect.poll(() => bell(page).getAttribute("aria-label")).toBe("اعلانها، ۲ خوندهنشده");
    // the shell follows the stream; the page never opens it
    expect(await requestsMade("GET", "/api/app/events")).toBe(0);
    expect(await shellCalls(page, "live_snapshot")).toHaveLength(1);
    await page.close();
  });

  it("lists the notifications under the bell, marks one and all read, answers a friend request and shows markup as text", async () => {
    const page = await signedIn(1, {});
    const markup = '<b>درشت</b><img src="x" onerror="window.__pwned=1">';
    const order = (await notify({
      type: "SHOP_ORDER",
      title: markup,
      body: "<i>کج</i>",
      link: "/dashboard/orders/3",
    })) as {
      id: number;
    };
    await notify({ type: "SESSION_REMINDER", title: "یادآوری بازی", link: "/blog/tonight" });
    await notify({ type: "FRIEND_ACCEPTED", title: "بدون لینک" });
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await expect.poll(() => bell(page).getAttribute("aria-label")).toBe("اعلانها، ۴ خوندهنشده");
    await bell(page).getByText("۴").waitFor();

    await bell(page).click();
    const list = page.getByRole("region", { name: "اعلانها" });
    await list.getByRole("heading", { name: "اعلانها" }).waitFor();
    await list.getByText(markup).waitFor();
    await list.getByText("<i>کج</i>").waitFor();
    expect(await list.locator("b, i, img").count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
    expect(await list.locator('[aria-label="خوندهنشده"]').count()).toBe(4);
    await page.evaluate(() => document.fonts.ready);
    await page.waitForTimeout(300);
    await keepSettledScreen(page, "notification-bell.png");

    // a link to a screen: marked read, opened, the list closes
    await list.getByText(markup).click();
    await page.locator('[data-screen="order"]').waitFor();
    expect(await list.count()).toBe(0);
    await expect.poll(() => bell(page).getAttribute("aria-label")).toBe("اعلانها، ۳ خوندهنشده");
    await expect.poll(() => requestsMade("PATCH", `/api/notifications/${order.id}`)).toBe(1);

    // a link to a site page only: the browser opens it
    await bell(page).click();
    await list.getByText("یادآوری بازی").click();
    await expect
      .poll(async () => (await shellCalls(page, "plugin:opener|open_url")).map(([, a]) => a.url))
      .toEqual([suite.standin.origin + "/blog/tonight"]);
    expect(await page.locator('[data-screen="order"]').count()).toBe(1);

    // no link: only marked read; Escape and a press outside close the list
    await bell(page).click();
    await list.getByText("بدون لینک").click();
    expect(await list.count()).toBe(0);
    await expect.poll(() => bell(page).getAttribute("aria-label")).toBe("اعلانها، ۱ خوندهنشده");
    await bell(page).click();
    // the open list holds the focus, and gives it back to the bell when Escape closes it
    expect(await list.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.press("Escape");
    expect(await list.count()).toBe(0);
    expect(await bell(page).evaluate((el) => el === document.activeElement)).toBe(true);
    await bell(page).click();
    await page.locator("header").getByText("Varkolin").click();
    expect(await list.count()).toBe(0);

    // the demo friend requests are answered in place
    await bell(page).click();
    const request = list.locator("[data-notification]").filter({ hasText: "امیر میخواد با تو دوست بشه." });
    await request.getByRole("button", { name: "قبول" }).click();
    await page.getByText("حالا با هم دوستید.").waitFor();
    await expect.poll(() => request.getByRole("button", { name: "قبول" }).count()).toBe(0);
    await page.getByRole("complementary", { name: "دوستان" }).locator('[data-friend="8"]').waitFor();

    await list.getByRole("button", { name: "همه رو خوندم" }).click();
    await expect.poll(() => bell(page).getAttribute("aria-label")).toBe("اعلانها");
    expect(await list.locator('[aria-label="خوندهنشده"]').count()).toBe(0);
    expect(await list.getByRole("button", { name: "همه رو خوندم" }).count()).toBe(0);
    await expect.poll(() => requestsMade("PATCH", "/api/dashboard/notifications")).toBe(1);
    await page.close();
  });

  it("shows 9+ for ten unread, and an empty list", async () => {
    const page = await signedIn(11, {});
    await bell(page).click();
    await page.getByRole("region", { name: "اعلانها" }).getByText("هنوز اعلانی نداری.").waitFor();
    await page.keyboard.press("Escape");
    for (let i = 0; i < 10; i++) await suite.standin.control("notifications", { userId: 11, title: "اعلان " + i });
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await expect.poll(() => bell(page).getAttribute("aria-label")).toBe("اعلانها، ۱۰ خوندهنشده");
    expect(await bell(page).innerText()).toBe("۹+");
    await page.close();
  });
});
