// The corner popup's page inside the recording fake shell: the notice it asks for and those it is sent, its dismiss
// timer and the hold while the pointer rests on it, and its two clicks.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  artifact,
  expectAccessible,
  emit,
  installFakeShell,
  pagesSuite,
  shellCalls,
  type ShellConfig,
} from "./harness";

const suite = pagesSuite();

const NOTICE = { title: "درخواست جوین تازه", body: "سینا میخواد بیاد توی لابیت.", link: "/dashboard/post/101" };

/**
 * The popup page at the window's size. With `room`, the page's root keeps the window's size inside a taller view, so
 * the pointer can leave the card as it leaves the real window.
 */
async function openPopup(shell: ShellConfig, { room = false } = {}): Promise<Page> {
  const page = await suite.browser.newPage({ viewport: { width: 360, height: room ? 160 : 92 } });
  await installFakeShell(page, shell);
  // The page's time moves only when the test says so.
  const start = Date.parse("2025-01-02T03:00:00Z");
  await page.clock.install({ time: start });
  await page.clock.pauseAt(start + 1_000);
  await page.goto(suite.pages.url + "/popup.html");
  if (room) await page.addStyleTag({ content: "#root { height: 92px !important; }" });
  return page;
}

const card = (page: Page) => page.locator("[data-popup-card]");

const commands = async (page: Page) =>
  (await shellCalls(page)).map(([c]) => c).filter((c) => c.startsWith("popup_") && c !== "popup_current");

/** The page dismisses itself `ms` from now, not 100 ms earlier. */
async function dismissedAfter(page: Page, ms: number): Promise<void> {
  await page.clock.runFor(ms - 100);
  expect(await commands(page)).toEqual([]);
  await page.clock.runFor(200);
  expect(await commands(page)).toEqual(["popup_dismiss"]);
}

describe("the popup page", () => {
  it("has no serious accessibility problem", async () => {
    const page = await suite.browser.newPage({ viewport: { width: 360, height: 92 } });
    await installFakeShell(page, { popup: NOTICE });
    await page.goto(suite.pages.url + "/popup.html");
    await card(page).getByText(NOTICE.title).waitFor();
    await expectAccessible(page, "popup.html");
    await page.close();
  });

  it("shows the current notice, closes itself 6 s later and shows markup as text", async () => {
    const title = '<b>لابی</b><img src="x" onerror="window.__pwned=1">';
    const page = await openPopup({ popup: { ...NOTICE, title } });
    await card(page).getByText(title).waitFor();
    await card(page).getByText(NOTICE.body).waitFor();
    await card(page).getByText("Varkolin").waitFor();
    expect(await page.title()).toBe("Varkolin");
    expect(await card(page).locator("b, img:not([width])").count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();

    await dismissedAfter(page, 6_000);
    await page.close();
  });

  it("holds while the pointer rests on it and closes 2.5 s after it leaves", async () => {
    const page = await openPopup({ popup: NOTICE }, { room: true });
    await card(page).getByText(NOTICE.title).waitFor();
    await page.mouse.move(180, 40);
    await page.clock.runFor(30_000);
    expect(await commands(page)).toEqual([]);
    // a notice sent while the pointer rests on it waits as well
    await emit(page, "popup://show", { title: "پیام تازه", body: null, link: null });
    await card(page).getByText("پیام تازه").waitFor();
    await page.clock.runFor(30_000);
    expect(await commands(page)).toEqual([]);

    await page.mouse.move(180, 140);
    await dismissedAfter(page, 2_500);
    await page.close();
  });

  it("shows each notice it is sent with a new 6 s wait, and no body line without a body", async () => {
    const page = await openPopup({ popup: NOTICE });
    await card(page).getByText(NOTICE.title).waitFor();
    await page.evaluate(() => document.fonts.ready);
    // the picture only: the clock stands still here, the accessibility check of the page is a test of its own
    await page.screenshot({ path: artifact("popup.png") });
    await page.clock.runFor(4_000);
    await emit(page, "popup://show", { title: "سفارشت رسید", body: null, link: "/dashboard/orders/3" });
    await card(page).getByText("سفارشت رسید").waitFor();
    expect(await card(page).getByText(NOTICE.body).count()).toBe(0);
    expect(await card(page).getByText(NOTICE.title).count()).toBe(0);
    await dismissedAfter(page, 6_000);
    await page.close();
  });

  it("opens the notice on a click and only closes on its close button", async () => {
    const page = await openPopup({ popup: NOTICE });
    await card(page).getByText(NOTICE.title).click();
    expect(await commands(page)).toEqual(["popup_open"]);

    const other = await openPopup({ popup: NOTICE });
    await other.getByRole("button", { name: "بستن" }).click();
    expect(await commands(other)).toEqual(["popup_dismiss"]);
    await page.close();
    await other.close();
  });

  it("closes at once when there is no notice", async () => {
    const page = await openPopup({ popup: null });
    await expect.poll(() => commands(page)).toEqual(["popup_dismiss"]);
    await page.close();
  });
});
