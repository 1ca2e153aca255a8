// Player search, profiles with commend, report and block, and the hero meta screen, driven as a player would,
// against the project's stand-in web service.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { keepSettledScreen, installFakeShell, shellCalls } from "./harness";
import { standinAvailable, standinSuite } from "./standin";

const available = standinAvailable();
if (!available)
  console.log("player and meta tests not run: no stand-in with its test certificate authority beside ui/");

interface Logged {
  method: string;
  path: string;
  body: string | null;
  form?: { fields: Record<string, string>; files: Array<{ field: string; name: string; type: string; bytes: number }> };
}

// A tiny but real PNG: the service checks a file's first bytes against its type.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
  "base64",
);

describe.skipIf(!available)("players, profiles and hero meta against the stand-in", () => {
  const suite = standinSuite("e2e-players-dist");

  /** Signed in as the demo user 1 on a fresh demo world. */
  async function open(): Promise<Page> {
    await suite.standin.control("reset");
    const { token } = (await suite.standin.control("token", { userId: 1 })) as { token: string };
    const page = await suite.browser.newPage({ viewport: { width: 1320, height: 820 } });
    await installFakeShell(page, { token });
    await page.goto(suite.pages.url + "/index.html");
    await page.getByRole("button", { name: "پروفایل من" }).waitFor();
    return page;
  }

  const requests = async (method: string, prefix: string) =>
    ((await suite.standin.control("requests", undefined, "GET")) as Logged[]).filter(
      (r) => r.method === method && r.path.startsWith(prefix),
    );

  async function shot(page: Page, name: string) {
    await page.evaluate(() => document.fonts.ready);
    await page.waitForTimeout(250);
    await keepSettledScreen(page, name);
  }

  const rail = (page: Page, name: string) => page.getByRole("navigation").getByRole("button", { name, exact: true });

  /** Opens a player's profile from the search. */
  async function openProfile(page: Page, name: string) {
    await rail(page, "بازیکنها").click();
    await page.getByPlaceholder("اسم بازیکن…").fill(name);
    await page.getByRole("link", { name, exact: true }).click();
    await page.getByRole("heading", { level: 1, name }).waitFor();
  }

  const menuItem = async (page: Page, name: string) => {
    await page.getByRole("button", { name: "کارهای بیشتر" }).click();
    await page.getByRole("menuitem", { name }).click();
  };

  it("switches brackets on the meta screen and opens a hero", async () => {
    const page = await open();
    await rail(page, "متا").click();
    await page.getByText(/۳۴ هیرو — مرتبشده بر اساس وینریت/).waitFor();
    const rows = page.getByRole("table").getByRole("row");
    await expect.poll(() => rows.count()).toBe(35);
    await shot(page, "meta-screen.png");

    await page.getByRole("button", { name: "Immortal", exact: true }).click();
    await expect
      .poll(async () => (await requests("GET", "/api/meta/heroes?")).map((r) => r.path))
      .toEqual(["/api/meta/heroes?rank=all", "/api/meta/heroes?rank=immortal"]);
    await expect.poll(() => page.getByRole("table").getAttribute("class")).not.toContain("opacity-50");

    // a position narrows the list and ranks it anew; the pick-rate sort keeps the search's order
    await page.getByRole("group", { name: "پوزیشن" }).getByRole("button", { name: "ساپورت سخت" }).click();
    await expect.poll(() => rows.count()).toBeLessThan(10);
    await page.getByRole("button", { name: "پیکریت", exact: true }).click();
    await page.getByPlaceholder("اسم هیرو… (انگلیسی)").fill("zzz");
    await page.getByText("هیرویی با این اسم پیدا نشد.").waitFor();
    await page.getByPlaceholder("اسم هیرو… (انگلیسی)").fill("");
    await page.getByRole("group", { name: "پوزیشن" }).getByRole("button", { name: "ساپورت سخت" }).click();

    // Snapfire: four professional games show no professional win rate; the chosen bracket is highlighted
    await page.getByPlaceholder("اسم هیرو… (انگلیسی)").fill("snap");
    await page.getByRole("row", { name: /Snapfire/ }).click();
    const dialog = page.getByRole("dialog", { name: "Snapfire" });
    await dialog.getByText("وینریت به تفکیک رنک").waitFor();
    await expect.poll(() => dialog.getByText("۴ بازی", { exact: true }).count()).toBe(1);
    await expect.poll(() => dialog.locator("[data-chosen]").innerText()).toContain("Immortal");
    await dialog.getByText("آیتمهای محبوب").waitFor();
    await shot(page, "meta-hero-dialog.png");
    await page.keyboard.press("Escape");

    // Pangolier has no immortal games
    await page.getByPlaceholder("اسم هیرو… (انگلیسی)").fill("pango");
    await page.getByRole("row", { name: /Pangolier/ }).click();
    const pango = page.getByRole("dialog", { name: "Pangolier" });
    await pango.getByText("بدون آمار").waitFor();
    await page.keyboard.press("Escape");

    // back to all ranks, and away and back again: the cache answers, no request is made
    await page.getByRole("button", { name: "همهٔ رنکها" }).click();
    await rail(page, "تنظیمات").click();
    await rail(page, "متا").click();
    await page.getByRole("table").waitFor();
    expect((await requests("GET", "/api/meta/heroes?")).length).toBe(2);
    await page.close();
  });

  it("searches with filters and opens a profile, whose stale statistics refresh once", async () => {
    const page = await open();
    await rail(page, "بازیکنها").click();
    await page.getByText(/^[۰-۹٬]+ بازیکن$/).waitFor();
    await page.getByRole("button", { name: "Immortal", exact: true }).click();
    await page.getByRole("switch", { name: "فقط آنلاینها" }).click();
    await page.getByRole("group", { name: "پوزیشن اصلی" }).getByRole("button", { name: "مید" }).click();
    await page.getByPlaceholder("اسم بازیکن…").pressSequentially("یاس", { delay: 40 });
    // typing sends one search, after the last key
    const typed = async () =>
      (await requests("GET", "/api/players?")).map((r) => r.path).filter((p) => p.includes("query="));
    await expect
      .poll(typed)
      .toEqual(["/api/players?page=1&query=%DB%8C%D8%A7%D8%B3&rank=IMMORTAL&position=POS2&online=1"]);
    await page.getByText("۱ بازیکن", { exact: true }).waitFor();
    await page.getByRole("link", { name: "یاسمن", exact: true }).waitFor();
    await page.waitForTimeout(400);
    expect((await typed()).length).toBe(1);
    await shot(page, "players-screen.png");

    // the chosen rank chip again clears the rank
    await page.getByRole("button", { name: "Immortal", exact: true }).click();
    await expect
      .poll(async () => (await requests("GET", "/api/players?")).at(-1)?.path)
      .toBe("/api/players?page=1&query=%DB%8C%D8%A7%D8%B3&position=POS2&online=1");

    // a stale profile: one silent refresh
    await page.getByPlaceholder("اسم بازیکن…").fill("مهسا");
    await page.getByRole("switch", { name: "فقط آنلاینها" }).click();
    await page.getByRole("group", { name: "پوزیشن اصلی" }).getByRole("button", { name: "مید" }).click();
    await page.getByRole("link", { name: "مهسا", exact: true }).click();
    await page.getByRole("heading", { level: 1, name: "مهسا" }).waitFor();
    await page.getByText("مچهای اخیر").waitFor();
    await expect
      .poll(async () => (await requests("POST", "/api/users/5/sync")).map((r) => r.body))
      .toEqual(['{"auto":true}']);
    await page.waitForTimeout(500);
    expect((await requests("POST", "/api/users/5/sync")).length).toBe(1);
    await shot(page, "profile-screen.png");

    // a player without Steam: no refresh and no platform profile
    await page.getByRole("button", { name: "برگشت" }).click();
    await openProfile(page, "رها");
    await page.getByText("این بازیکن هنوز استیمش رو وصل نکرده.").waitFor();
    expect(await page.getByRole("button", { name: "گرفتن آمار" }).count()).toBe(0);
    await page.getByRole("button", { name: "کارهای بیشتر" }).click();
    expect(await page.getByRole("menuitem", { name: "پروفایل استیم" }).count()).toBe(0);
    await page.keyboard.press("Escape");
    await page.close();
  });

  it("commends a teammate of a match on the same side", async () => {
    const page = await open();
    await openProfile(page, "سینا");
    const { token } = (await suite.standin.control("token", { userId: 1 })) as { token: string };
    const commends = async () =>
      ((await suite.standin.api(token, "GET", "/api/users/4")) as { commends: { total: number } }).commends.total;
    const shownCount = (n: number) => page.getByText(n.toLocaleString("fa-IR") + " کامند", { exact: true });
    const before = await commends();
    await shownCount(before).waitFor();
    await menuItem(page, "کامند به این همتیمی");
    const dialog = page.getByRole("dialog", { name: "کامند به سینا" });
    await dialog.getByText("امروز ۳ کامند دیگه میتونی بدی.").waitFor();
    const send = dialog.getByRole("button", { name: "ثبت کامند" });
    expect(await send.isDisabled()).toBe(true);
    // the dialog says what is still to be chosen
    await dialog.getByText("اول بگو چیکارش خوب بود.").waitFor();
    await dialog.getByRole("button", { name: "صبور و باگذشت" }).click();
    await dialog.getByText("حالا مچی رو انتخاب کن که همتیمی بودید.").waitFor();
    expect(await send.isDisabled()).toBe(true);
    // the third match was played on opposite sides: it cannot be chosen
    const matches = dialog.locator(".max-h-\\[220px\\] > button");
    expect(await matches.nth(2).isDisabled()).toBe(true);
    await matches.first().click();
    await shot(page, "profile-commend.png");
    await send.click();
    await page.getByText("کامندت ثبت شد. ممنون که هوای همتیمیها رو داری!").waitFor();
    await dialog.waitFor({ state: "detached" });
    const [sent] = await requests("POST", "/api/users/4/commend");
    expect(JSON.parse(sent.body ?? "")).toMatchObject({ type: "FORGIVING" });
    // the profile counts it at once, as the service does
    expect(await commends()).toBe(before + 1);
    await shownCount(before + 1).waitFor();

    // the same match again: the service refuses and the dialog stays open
    await menuItem(page, "کامند به این همتیمی");
    await dialog.getByRole("button", { name: "صبور و باگذشت" }).click();
    await matches.first().click();
    await send.click();
    await page.getByText("برای این مچ قبلاً به این بازیکن کامند دادی.").waitFor();
    await dialog.getByText("امروز ۲ کامند دیگه میتونی بدی.").waitFor();
    await page.close();
  });

  it("reports a player with an evidence file after refusing wrong files", async () => {
    const page = await open();
    await openProfile(page, "پارسا");
    await menuItem(page, "گزارش تخلف");
    const dialog = page.getByRole("dialog", { name: "گزارش پارسا" });
    const send = dialog.getByRole("button", { name: "ثبت گزارش" });
    // while the button waits, the dialog says what it still needs
    const missing = dialog.getByTestId("report-missing");
    await expect.poll(() => missing.textContent()).toBe("اول دلیل گزارش رو انتخاب کن.");
    await dialog.getByRole("button", { name: /فید عمدی/ }).click();
    await expect.poll(() => missing.textContent()).toBe("مچی رو انتخاب کن که هر دو توش بودید.");
    await dialog.locator(".max-h-\\[220px\\] > button").first().click();
    await dialog.getByPlaceholder("کوتاه و دقیق: کِی و چی کار کرد.").fill("   ");
    await expect.poll(() => missing.textContent()).toBe("بنویس چی شد.");
    expect(await send.isDisabled()).toBe(true);
    await dialog.getByPlaceholder("کوتاه و دقیق: کِی و چی کار کرد.").fill("  سه بار پشت هم رفت توی تاور.  ");
    await missing.waitFor({ state: "detached" });

    const chooser = dialog.locator('input[type="file"]');
    const video = { mimeType: "video/mp4", buffer: Buffer.from("....ftypisom") };
    await chooser.setInputFiles([
      { name: "a.mp4", ...video },
      { name: "b.mp4", ...video },
    ]);
    await dialog.getByText("فقط یک ویدیو میتونی بفرستی.").waitFor();
    await chooser.setInputFiles([{ name: "x.gif", mimeType: "image/gif", buffer: Buffer.from("GIF89a") }]);
    await dialog.getByText("فقط عکس (jpg/png/webp) یا ویدیو (mp4/webm/mov).").waitFor();
    await chooser.setInputFiles([{ name: "<b>proof.png", mimeType: "image/png", buffer: PNG }]);
    await dialog.getByText("<b>proof.png", { exact: true }).waitFor();
    expect(await dialog.getByRole("alert").count()).toBe(0);
    await shot(page, "profile-report.png");

    await send.click();
    await page.getByText("گزارشت ثبت شد؛ بعد از بررسی نتیجه رو خبر میدیم.").waitFor();
    const [report] = await requests("POST", "/api/reports");
    expect(report.form?.fields).toMatchObject({
      reportedUserId: "6",
      reasonCode: "INTENTIONAL_FEEDING",
      description: "سه بار پشت هم رفت توی تاور.",
    });
    expect(report.form?.files).toEqual([
      { field: "files", name: "<b>proof.png", type: "image/png", bytes: PNG.length },
    ]);
    await page.close();
  });

  it("blocks a friend after the confirmation and unblocks again", async () => {
    const page = await open();
    await openProfile(page, "سینا");
    await page.getByText("دوستید").waitFor();
    // the platform profile opens in the system browser
    await menuItem(page, "پروفایل استیم");
    await expect
      .poll(async () => (await shellCalls(page, "plugin:opener|open_url")).map(([, a]) => String(a.url)))
      .toEqual([expect.stringMatching(/^https:\/\/steamcommunity\.com\/profiles\/\d+$/)]);
    await menuItem(page, "مسدود کردن");
    const confirm = page.getByRole("dialog", { name: "سینا مسدود بشه؟" });
    await confirm.getByText("هر وقت خواستی از همین منو رفع مسدودیت کن.").waitFor();
    await shot(page, "profile-block.png");
    const friendLoads = (await requests("GET", "/api/friends")).length;
    await confirm.getByRole("button", { name: "مسدود کن" }).click();
    await page.getByText("مسدود شد؛ دیگه نمیتونه بهت پیام بده.").waitFor();
    await page.getByText("مسدودش کردی").waitFor();
    expect(await page.getByText("دوستید").count()).toBe(0);
    expect(await page.getByRole("button", { name: "پیام", exact: true }).count()).toBe(0);
    await expect.poll(async () => (await requests("GET", "/api/friends")).length).toBeGreaterThan(friendLoads);

    await menuItem(page, "رفع مسدودیت");
    await page.getByText("رفع مسدودیت شد.").waitFor();
    await page.getByRole("button", { name: "درخواست دوستی" }).waitFor();
    await page.close();
  });
});
