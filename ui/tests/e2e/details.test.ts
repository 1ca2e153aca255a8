// Small things a player met on the screens, against the stand-in: a hero without games, the roles' language, the
// report dialog's first view, the blocked conversation's header, where toasts stand, Escape after a refused create,
// the LAN lobby's suggested text, the lobby chat's scroll bar and the province choice.
import { describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { keepSettledScreen } from "./harness";
import { openSignedIn, standinAvailable, standinSuite } from "./standin";

const available = standinAvailable();

describe.skipIf(!available)("screen details against the stand-in", () => {
  const suite = standinSuite("e2e-details-dist");

  const open = (userId: number, national = false) =>
    openSignedIn(suite, userId, { nationalInternet: national, lanNetwork: true });

  const shot = keepSettledScreen;

  const rail = (page: Page, name: RegExp) => page.getByRole("navigation").getByRole("button", { name });
  const box = async (l: Locator) => (await l.boundingBox())!;

  it("shows a hero without games in the bracket as unknown, and the roles in Persian", async () => {
    const page = await open(1);
    await rail(page, /^متا$/).click();
    await page.getByRole("button", { name: "Immortal", exact: true }).click();
    await page.getByPlaceholder("اسم هیرو… (انگلیسی)").fill("pango");
    const row = page.getByRole("row", { name: /Pangolier/ });
    await expect
      .poll(() => row.getByRole("cell").allInnerTexts())
      .toEqual(["—", expect.stringMatching(/^Pangolier\nکری — نیوکر — کنترلی$/), "—", expect.stringMatching(/٪/), "۰"]);
    await shot(page, "details-meta-no-games.png");
    await page.close();
  });

  it("opens the report dialog at its first reason", async () => {
    const page = await open(1);
    await rail(page, /^بازیکنها$/).click();
    await page.getByPlaceholder("اسم بازیکن…").fill("سینا");
    await page.getByRole("link", { name: "سینا", exact: true }).click();
    await page.getByRole("button", { name: "کارهای بیشتر" }).click();
    await page.getByRole("menuitem", { name: "گزارش تخلف" }).click();
    const dialog = page.getByRole("dialog", { name: "گزارش سینا" });
    const first = dialog.getByRole("button", { pressed: false }).filter({ hasText: /.+/ }).first();
    await expect.poll(() => first.evaluate((el) => el === document.activeElement)).toBe(true);
    // the body is at its top: the first reason shows whole
    const body = dialog.locator("div.overflow-y-auto").first();
    expect(await body.evaluate((el) => el.scrollTop)).toBe(0);
    const [b, r] = [await box(body), await box(first)];
    expect(r.y).toBeGreaterThanOrEqual(b.y);
    await shot(page, "details-report-top.png");
    await page.close();
  });

  it("offers no lobby invitation in a blocked conversation, and keeps toasts off the composer", async () => {
    const page = await open(1);
    await rail(page, /پیامها/).click();
    const list = page.getByRole("region", { name: "گفتگوها" });
    const view = page.getByRole("region", { name: "گفتگو", exact: true });
    await list.getByRole("button", { name: /سینا/ }).click();
    await view.getByRole("heading", { name: "سینا" }).waitFor();
    await view.getByRole("button", { name: "دعوت به لابیم" }).click();
    const toast = page.getByRole("status").filter({ hasText: "دعوت برای سینا رفت." });
    await toast.waitFor();
    const [t, c] = [await box(toast), await box(view.getByRole("textbox", { name: "پیام" }))];
    expect(t.y + t.height <= c.y || c.y + c.height <= t.y).toBe(true);
    await shot(page, "details-toast.png");

    await list.getByRole("searchbox", { name: "جستجوی گفتگو…" }).fill("الناز");
    await list.getByRole("button", { name: /الناز/ }).click();
    await view.getByText("امکان پیام دادن تو این گفتگو نیست.").waitFor();
    expect(await view.getByRole("button", { name: "دعوت به لابیم" }).count()).toBe(0);
    await page.close();
  });

  it("closes the create dialog on Escape right after the service refused it", async () => {
    // آرش already hosts a lobby: the service refuses a second
    const page = await open(1);
    await page.keyboard.press("Control+KeyN");
    const dialog = page.getByRole("dialog", { name: "ساخت لابی" });
    await dialog.getByLabel("توضیحات").fill("دنبال یه تیم آروم برای شب.");
    await dialog.getByRole("button", { name: "ساخت لابی" }).click();
    await page.getByText("همزمان فقط توی یه لابی میتونی باشی.").waitFor();
    await expect.poll(() => dialog.getByRole("button", { name: "ساخت لابی" }).isEnabled()).toBe(true);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await page.close();
  });

  it("keeps what is typed after the LAN lobby's suggested text a word of its own", async () => {
    const page = await open(2, true);
    await page.keyboard.press("Control+KeyN");
    const dialog = page.getByRole("dialog", { name: "ساخت لابی LAN" });
    const field = dialog.getByLabel("توضیحات");
    await field.click();
    await field.press("End");
    await field.pressSequentially("ساعت ۱۰");
    expect(await field.inputValue()).toBe("لابی LAN؛ هر رنکی بیاد، با شبکهٔ مجازی بازی میکنیم. ساعت ۱۰");
    await page.close();
  });

  it("keeps the lobby chat's names and bubbles clear of its scroll bar", async () => {
    const page = await open(1);
    for (let i = 1; i <= 14; i++) {
      await suite.standin.control("lobbies/101/messages", { userId: 2, body: "پیام شمارهٔ " + i });
    }
    await page
      .getByRole("link", { name: /^لابی آرش/ })
      .first()
      .click();
    const chat = page.getByTestId("lobby-chat-list");
    await chat.getByText("پیام شمارهٔ 14").waitFor();
    const gaps = await chat.evaluate((list: HTMLElement) => {
      const edge = list.getBoundingClientRect().left + (list.offsetWidth - list.clientWidth);
      return [...list.querySelectorAll("p, span")].map((el) => el.getBoundingClientRect().left - edge);
    });
    expect(gaps.length).toBeGreaterThan(14);
    expect(Math.min(...gaps)).toBeGreaterThanOrEqual(8);
    await shot(page, "details-lobby-chat.png");
    await page.close();
  });

  it("draws the province choice dark with the page's text, in the page's direction", async () => {
    const page = await open(3);
    await rail(page, /^فروشگاه$/).click();
    await page.getByRole("button", { name: /جاکلیدی کوریر/ }).click();
    await page.getByRole("button", { name: "ادامه خرید" }).click();
    await page.getByRole("button", { name: "افزودن آدرس جدید" }).click();
    const province = page.getByLabel("استان", { exact: true });
    const look = await province.evaluate((el) => {
      const s = getComputedStyle(el);
      const o = getComputedStyle(el.querySelector("option")!);
      return {
        appearance: s.appearance,
        scheme: s.colorScheme,
        dir: s.direction,
        bg: s.backgroundColor,
        ob: o.backgroundColor,
      };
    });
    expect(look).toEqual({
      appearance: "none",
      scheme: "dark",
      dir: "rtl",
      bg: "rgb(28, 30, 36)",
      ob: "rgb(28, 30, 36)",
    });
    await province.selectOption("تهران");
    await shot(page, "details-province.png");
    await page.close();
  });
});
