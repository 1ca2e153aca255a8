// Friends and direct messages against the stand-in: the friends column with its requests, and conversations with
// the demo players, who read a message at once and answer it a little later.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { keepSettledScreen, installFakeShell } from "./harness";
import { standinAvailable, standinSuite } from "./standin";

const available = standinAvailable();

interface Logged {
  method: string;
  path: string;
  body: string | null;
}

describe.skipIf(!available)("friends and messages against the stand-in", () => {
  const suite = standinSuite("e2e-friends-dist");

  /** Signed in as user 1 (آرش): 7 friends, requests from امیر and کیان, conversations with کاوه, نیلوفر, سینا. */
  async function signedIn(): Promise<Page> {
    await suite.standin.control("reset");
    const { token } = (await suite.standin.control("token", { userId: 1 })) as { token: string };
    const page = await suite.browser.newPage({ viewport: { width: 1320, height: 820 } });
    await installFakeShell(page, { token });
    await page.goto(suite.pages.url + "/index.html");
    await page.getByRole("complementary", { name: "دوستان" }).getByText("آنلاین —").waitFor();
    return page;
  }

  const requestsMade = async (method: string, path: string) =>
    ((await suite.standin.control("requests", undefined, "GET")) as Logged[]).filter(
      (r) => r.method === method && r.path === path,
    );

  async function settle(page: Page) {
    await page.evaluate(() => document.fonts.ready);
    await page.waitForTimeout(300);
  }

  it("accepts one friend request and declines the other", async () => {
    const page = await signedIn();
    const panel = page.getByRole("complementary", { name: "دوستان" });
    await panel.getByText("درخواست دوستی — ۲").waitFor();
    await expect.poll(() => panel.locator("[data-friend]").count()).toBe(7);
    await settle(page);
    await keepSettledScreen(page, "friends-panel.png");

    // a search hides the requests and narrows the friends
    await panel.getByRole("searchbox", { name: "جستجوی دوست…" }).fill("کاوه");
    await expect.poll(() => panel.getByText("درخواست دوستی —").count()).toBe(0);
    await expect.poll(() => panel.locator("[data-friend]").count()).toBe(1);
    await panel.getByRole("searchbox", { name: "جستجوی دوست…" }).fill("کسی نیست");
    await panel.getByText("کسی با این اسم بین دوستات نیست.").waitFor();
    await panel.getByRole("searchbox", { name: "جستجوی دوست…" }).fill("");

    await panel.getByRole("button", { name: "قبول امیر" }).click();
    await page.getByText("حالا با هم دوستید.").waitFor();
    await panel.getByText("درخواست دوستی — ۱").waitFor();
    await panel.locator('[data-friend="8"]').waitFor();

    await panel.getByRole("button", { name: "رد کیان" }).click();
    await page.getByText("درخواست دوستی رد شد.").waitFor();
    // the answered requests keep their places while the pointer rests on them, and go once it leaves
    await page.mouse.move(5, 5);
    await expect.poll(() => panel.getByText("درخواست دوستی —").count()).toBe(0);
    expect(await panel.locator('[data-friend="12"]').count()).toBe(0);

    expect((await requestsMade("PATCH", "/api/friends/requests/1")).map((r) => r.body)).toEqual([
      JSON.stringify({ action: "accept" }),
    ]);
    expect((await requestsMade("PATCH", "/api/friends/requests/2")).map((r) => r.body)).toEqual([
      JSON.stringify({ action: "decline" }),
    ]);
    await page.close();
  });

  it("opens a conversation, sends a message and sees the answer arrive by the poll", async () => {
    const page = await signedIn();
    // the unread conversations show on the rail's badge
    const rail = page.getByRole("navigation");
    await rail
      .getByRole("button", { name: /پیامها/ })
      .getByText("۲")
      .waitFor();
    await rail.getByRole("button", { name: /پیامها/ }).click();

    const list = page.getByRole("region", { name: "گفتگوها" });
    await list.getByRole("button", { name: /سینا/ }).click();
    const view = page.getByRole("region", { name: "گفتگو", exact: true });
    await view.getByRole("heading", { name: "سینا" }).waitFor();
    await view.getByText("پس امشب یه رنکد بزنیم").waitFor();
    // reading it clears its unread mark
    await expect.poll(() => list.locator('[data-conversation="3"] [aria-label="خوندهنشده"]').count()).toBe(0);

    const composer = view.getByRole("textbox", { name: "پیام" });
    await expect.poll(() => composer.evaluate((el) => el === document.activeElement)).toBe(true);
    const send = view.getByRole("button", { name: "فرستادن" });
    await composer.fill("   ");
    expect(await send.isDisabled()).toBe(true);
    // markup and addresses stay text
    const text = "<b>حله</b> بیا https://example.com/x";
    await composer.fill(text);
    await composer.press("Enter");
    // in the thread: the composer may still hold the same text until the send has ended
    await view.locator("[data-thread]").getByText(text).waitFor();
    await expect.poll(() => composer.inputValue()).toBe("");
    expect(await view.locator("[data-thread] b, [data-thread] a").count()).toBe(0);
    // the demo player reads at once and answers 2.5 s later; the 4 s poll brings the answer
    await view.getByText("دیده شد").first().waitFor();
    await view.getByText("گیجی؟ 😄 بیا دیسکورد.").waitFor({ timeout: 30_000 });
    await settle(page);
    await keepSettledScreen(page, "messages-conversation.png");

    expect((await requestsMade("POST", "/api/conversations/3/messages")).map((r) => r.body)).toEqual([
      JSON.stringify({ body: text }),
    ]);

    // a message takes 1,000 characters and no more
    await composer.fill("ب".repeat(1000));
    await composer.pressSequentially("پ");
    expect((await composer.inputValue()).length).toBe(1000);
    await page.close();
  });

  it("keeps a conversation unread while the window is in the background", async () => {
    const page = await signedIn();
    await page.evaluate(() => {
      const w = window as unknown as { __focused: boolean };
      w.__focused = false;
      document.hasFocus = () => w.__focused;
    });
    await page
      .getByRole("navigation")
      .getByRole("button", { name: /پیامها/ })
      .click();
    const list = page.getByRole("region", { name: "گفتگوها" });
    await list.getByRole("button", { name: /کاوه/ }).click();
    const view = page.getByRole("region", { name: "گفتگو", exact: true });
    await view.getByText("امشب بازی هست؟").waitFor();
    const unreadMark = list.locator('[data-conversation="1"] [aria-label="خوندهنشده"]');
    expect(await unreadMark.count()).toBe(1);
    expect((await requestsMade("GET", "/api/conversations/1/messages?viewing=0")).length).toBeGreaterThan(0);
    expect(await requestsMade("GET", "/api/conversations/1/messages?viewing=1")).toEqual([]);

    // back in front: the next poll reads it
    await page.evaluate(() => ((window as unknown as { __focused: boolean }).__focused = true));
    await expect.poll(() => unreadMark.count(), { timeout: 30_000 }).toBe(0);
    expect((await requestsMade("GET", "/api/conversations/1/messages?viewing=1")).length).toBeGreaterThan(0);
    await page.close();
  });

  it("starts a conversation from the friends column and keeps a blocked one without a composer", async () => {
    const page = await signedIn();
    const panel = page.getByRole("complementary", { name: "دوستان" });
    await panel.locator('[data-friend="5"]').hover();
    await panel.getByRole("button", { name: "پیام به مهسا" }).click();
    const view = page.getByRole("region", { name: "گفتگو", exact: true });
    await view.getByText("شروع گفتگو با مهسا").waitFor();
    await view.getByRole("textbox", { name: "پیام" }).waitFor();
    expect(await view.getByRole("textbox", { name: "پیام" }).getAttribute("placeholder")).toBe("پیام به مهسا…");
    await settle(page);
    await keepSettledScreen(page, "messages-new-conversation.png");

    // the conversation with الناز, whom the user blocked
    const list = page.getByRole("region", { name: "گفتگوها" });
    await list.getByRole("searchbox", { name: "جستجوی گفتگو…" }).fill("الناز");
    await list.getByRole("button", { name: /الناز/ }).click();
    await view.getByText("دیگه با هم بازی نمیکنیم.").waitFor();
    await view.getByText("امکان پیام دادن تو این گفتگو نیست.").waitFor();
    expect(await view.getByRole("textbox", { name: "پیام" }).count()).toBe(0);
    await page.close();
  });

  it("shows the empty messages screen to a player without conversations", async () => {
    await suite.standin.control("reset");
    // a demo player without conversations
    const { token } = (await suite.standin.control("token", { userId: 30 })) as { token: string };
    const page = await suite.browser.newPage({ viewport: { width: 1320, height: 820 } });
    await installFakeShell(page, { token });
    await page.goto(suite.pages.url + "/index.html");
    await page
      .getByRole("navigation")
      .getByRole("button", { name: /پیامها/ })
      .click();
    await page.getByRole("heading", { name: "هنوز گفتگویی نداری" }).waitFor();
    await page.getByText("هنوز با کسی حرف نزدی.").waitFor();
    await settle(page);
    await keepSettledScreen(page, "messages-empty.png");
    await page.getByRole("button", { name: "پیدا کردن بازیکن" }).click();
    await expect.poll(() => page.locator("[data-screen]").getAttribute("data-screen")).toBe("players");
    await page.close();
  });
});
