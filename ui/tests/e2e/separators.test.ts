// Every screen that joins a number to another part of a line, against the stand-in: the parts stand apart with a
// dash, never with a middle dot, which beside Persian digits reads as the digit zero ("۲۲ · ۱" as "۲۲۰۱").
import { describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { keepSettledScreen } from "./harness";
import { openSignedIn, standinAvailable, standinSuite } from "./standin";

const available = standinAvailable();

describe.skipIf(!available)("separators beside numbers", () => {
  const suite = standinSuite("e2e-separators-dist");

  const open = (userId: number) => openSignedIn(suite, userId);

  /**
   * Waits for `line` (text that joins a number with the separator) inside `where`, then checks that nothing on the
   * page (its text, titles and accessible names) holds a middle dot, and keeps a picture.
   */
  async function expectSeparated(page: Page, where: Locator, line: RegExp, shot: string) {
    const hit = where.getByText(line).first();
    await hit.waitFor();
    expect(await hit.innerText()).toMatch(/[0-9۰-۹]/);
    expect(await page.locator("body").evaluate((b) => b.outerHTML)).not.toContain("·");
    await keepSettledScreen(page, shot);
  }

  const rail = (page: Page, name: string) => page.getByRole("navigation").getByRole("button", { name, exact: true });

  it("in the lobby list, a room's header, its team sides and a system line of its chat", async () => {
    const page = await open(1);
    await suite.standin.control("lobbies/101/messages", { body: "نیلوفر آماده شد." });
    const list = page.locator("article[data-lobby-id]");
    await expectSeparated(page, list, / — [۰-۹]+ (دقیقه|ساعت|روز) پیش$/, "separators-lobby-list.png");

    // the LAN lobby user 1 hosts: header, the sides' counts beside their average rank, and the party bar
    await page
      .getByRole("link", { name: /^لابی آرش/ })
      .first()
      .click();
    const screen = page.locator('[data-screen="lobby"]');
    await screen.getByRole("heading", { name: /^لابی آرش/ }).waitFor();
    await expectSeparated(page, screen, / — [۰-۹]+ (دقیقه|ساعت|روز) پیش$|^همین الان$/, "separators-lobby-room.png");
    await expectSeparated(page, screen, /^[۰-۹]\/۵ — میانگین /, "separators-lan-sides.png");
    await expectSeparated(page, screen, /^نیلوفر آماده شد\. — [۰-۹]+:[۰-۹]+$/, "separators-lobby-chat.png");
    await page.close();
  });

  it("in a standard lobby's seats, seen by its host, and a direct message the other side has read", async () => {
    const page = await open(52);
    await page
      .getByRole("link", { name: /^لابی / })
      .first()
      .waitFor();
    await page.getByRole("button", { name: "باز کردن لابی" }).click();
    const screen = page.locator('[data-screen="lobby"]');
    await expectSeparated(page, screen, /^POS [1-5] — /, "separators-seats.png");
    await page.close();

    // the demo player reads a message at once
    const writer = await open(1);
    // the rail item is named with its unread badge, when there is one
    await writer
      .getByRole("navigation")
      .getByRole("button", { name: /پیامها/ })
      .click();
    await writer.getByRole("region", { name: "گفتگوها" }).getByRole("button", { name: /سینا/ }).click();
    const view = writer.getByRole("region", { name: "گفتگو", exact: true });
    await view.getByRole("textbox", { name: "پیام" }).fill("سلام");
    await view.getByRole("button", { name: "فرستادن" }).click();
    await expectSeparated(writer, view, /^[۰-۹]+:[۰-۹]+ — دیده شد$/, "separators-seen.png");
    await writer.close();
  });

  it("in a profile's figures and match lists, the commend and report dialogs, and the hero meta", async () => {
    const page = await open(1);
    await rail(page, "بازیکنها").click();
    await page.getByPlaceholder("اسم بازیکن…").fill("سینا");
    await page.getByRole("link", { name: "سینا", exact: true }).click();
    await page.getByRole("heading", { level: 1, name: "سینا" }).waitFor();
    const main = page.getByRole("main");
    await expectSeparated(page, main, /^[۰-۹٬]+ برد — [۰-۹٬]+ باخت$/, "separators-profile.png");

    for (const [item, dialogName, shot] of [
      ["کامند به این همتیمی", "کامند به سینا", "separators-commend.png"],
      ["گزارش تخلف", "گزارش سینا", "separators-report.png"],
    ]) {
      await page.getByRole("button", { name: "کارهای بیشتر" }).click();
      await page.getByRole("menuitem", { name: item }).click();
      const dialog = page.getByRole("dialog", { name: dialogName });
      await expectSeparated(page, dialog, /[۰-۹]+ دقیقه — /, shot);
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
    }

    await rail(page, "متا").click();
    await expectSeparated(page, page.getByRole("main"), /^[۰-۹]+ هیرو — مرتبشده بر اساس /, "separators-meta.png");
    await page.close();
  });

  it("in the orders, an order, the checkout's address and its pay button", async () => {
    const page = await open(1);
    await rail(page, "فروشگاه").click();
    await page.getByRole("button", { name: "سفارشهای من" }).click();
    await page.getByRole("heading", { name: "سفارشهای من" }).waitFor();
    await expectSeparated(page, page.getByRole("main"), /^#[۰-۹]+ — /, "separators-orders.png");
    await page
      .getByText(/^#[۰-۹]+ — /)
      .first()
      .click();
    await expectSeparated(page, page.getByRole("main"), /^سفارش #[۰-۹]+ — /, "separators-order.png");
    await page.close();

    // کاوه has a verified phone and a saved address; a card-to-card order names its amount on the button
    const buyer = await open(3);
    await rail(buyer, "فروشگاه").click();
    await buyer.getByRole("button", { name: /جاکلیدی کوریر/ }).click();
    await buyer.getByRole("button", { name: "ادامه خرید" }).click();
    await buyer.getByRole("heading", { name: "تکمیل خرید" }).waitFor();
    const main = buyer.getByRole("main");
    await expectSeparated(buyer, main, /^کاوه رستمی — ۰۹/, "separators-checkout-address.png");
    await main.getByRole("radio", { name: /کارت به کارت/ }).click();
    await expectSeparated(buyer, main, /^ثبت سفارش و ارسال فیش — [۰-۹٬]+ تومان$/, "separators-checkout-pay.png");
    await buyer.close();
  });
});
