// Every free-text field lays out what is typed in its own direction, against the stand-in: Latin letters left to
// right ("?ara 9 shab" stays as typed), Persian right to left, in each composer and form a player writes in.
import { describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { keepSettledScreen } from "./harness";
import { openSignedIn, standinAvailable, standinSuite } from "./standin";

const available = standinAvailable();

const LATIN = "?ara 9 shab";
const PERSIAN = "امشب ساعت ۹ بازی؟";

describe.skipIf(!available)("free text in its own direction", () => {
  const suite = standinSuite("e2e-typing-dist");

  const open = (userId: number) => openSignedIn(suite, userId);

  const direction = (field: Locator) =>
    field.evaluate((el) => (el.matches(":dir(ltr)") ? "ltr" : el.matches(":dir(rtl)") ? "rtl" : "?"));

  /** Types Latin text (left to right, kept in a picture when `shot` is given), then Persian (right to left). */
  async function expectFollowsTyping(page: Page, field: Locator, shot?: string) {
    await field.fill(LATIN);
    await expect.poll(() => direction(field)).toBe("ltr");
    if (shot) {
      await keepSettledScreen(page, shot);
    }
    await field.fill(PERSIAN);
    await expect.poll(() => direction(field)).toBe("rtl");
    await field.fill("");
  }

  const rail = (page: Page, name: string) => page.getByRole("navigation").getByRole("button", { name, exact: true });

  it("in the lobby chat, the create dialog's description and the command palette", async () => {
    const page = await open(1);
    await page
      .getByRole("link", { name: /^لابی آرش/ })
      .first()
      .click();
    const screen = page.locator('[data-screen="lobby"]');
    await expectFollowsTyping(page, screen.getByPlaceholder("به همتیمیهات پیام بده…"), "typing-lobby-chat.png");

    await page.keyboard.press("Control+KeyN");
    const dialog = page.getByRole("dialog", { name: "ساخت لابی" });
    await expectFollowsTyping(page, dialog.getByLabel("توضیحات"), "typing-create-lobby.png");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });

    await page.getByRole("button", { name: /جستجوی بازیکن، لابی یا صفحه/ }).click();
    await expectFollowsTyping(page, page.getByPlaceholder("اسم بازیکن، لابی یا صفحه…"));
    await page.close();
  });

  it("in the direct-message composer, the report text and the search boxes", async () => {
    const page = await open(1);
    await expectFollowsTyping(page, page.getByRole("searchbox", { name: "جستجوی دوست…" }));
    await page
      .getByRole("navigation")
      .getByRole("button", { name: /پیامها/ })
      .click();
    await page.getByRole("region", { name: "گفتگوها" }).getByRole("button", { name: /سینا/ }).click();
    const view = page.getByRole("region", { name: "گفتگو", exact: true });
    await expectFollowsTyping(page, view.getByRole("textbox", { name: "پیام" }), "typing-direct-message.png");

    await rail(page, "بازیکنها").click();
    const search = page.getByPlaceholder("اسم بازیکن…");
    await expectFollowsTyping(page, search);
    await search.fill("سینا");
    await page.getByRole("link", { name: "سینا", exact: true }).click();
    await page.getByRole("heading", { level: 1, name: "سینا" }).waitFor();
    await page.getByRole("button", { name: "کارهای بیشتر" }).click();
    await page.getByRole("menuitem", { name: "گزارش تخلف" }).click();
    const dialog = page.getByRole("dialog", { name: "گزارش سینا" });
    await expectFollowsTyping(page, dialog.getByPlaceholder("کوتاه و دقیق: کِی و چی کار کرد."), "typing-report.png");
    await page.close();
  });

  it("in the checkout's address form", async () => {
    const page = await open(3);
    await rail(page, "فروشگاه").click();
    await page.getByRole("button", { name: /جاکلیدی کوریر/ }).click();
    await page.getByRole("button", { name: "ادامه خرید" }).click();
    await page.getByRole("button", { name: "افزودن آدرس جدید" }).click();
    const form = page.locator("form");
    for (const label of ["نام و نام خانوادگی گیرنده", "شهر", "منطقه / محله (اختیاری)", "آدرس کامل (خیابان، کوچه، …)"]) {
      await expectFollowsTyping(page, form.getByLabel(label, { exact: true }));
    }
    await form.getByLabel("آدرس کامل (خیابان، کوچه، …)", { exact: true }).fill("Valiasr St, Kooche 5");
    await keepSettledScreen(page, "typing-address.png");
    await page.close();
  });
});
