import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  emit,
  fail,
  FakeService,
  installFakeShell,
  pagesSuite,
  ok,
  SERVICE,
  shellCalls,
  user,
  type ShellConfig,
} from "./harness";

const suite = pagesSuite();

async function open(
  shell: ShellConfig | null,
  service: FakeService,
  beforeLoad?: (p: Page) => Promise<unknown>,
): Promise<Page> {
  const page = await suite.browser.newPage({ viewport: { width: 1320, height: 820 } });
  if (shell) await installFakeShell(page, shell);
  await service.attach(page);
  await beforeLoad?.(page);
  await page.goto(suite.pages.url + "/index.html");
  return page;
}

const signedIn = () => new FakeService().on("GET /api/auth/me", ok(user));

describe("offline screen", () => {
  it("keeps the token, retries on the button and every 20 s, and signs in when the service is back", async () => {
    const service = signedIn();
    service.offline = true;
    // The page's clock stands still but where the test moves it, half a second at a time until the offline screen
    // is up, so its 20 s interval starts at most half a second before the test's count of time below.
    const start = new Date("2026-12-01T10:00:00Z");
    const page = await open({ token: "T.e30.s" }, service, async (p) => {
      await p.clock.install({ time: start });
      await p.clock.pauseAt(new Date(start.getTime() + 1_000));
    });
    const heading = page.getByRole("heading", { name: "به سرور وارکولین وصل نشدیم" });
    await expect
      .poll(async () => {
        if (await heading.isVisible()) return true;
        await page.clock.runFor(500);
        return false;
      })
      .toBe(true);
    expect(await shellCalls(page, "session_token_clear")).toEqual([]);

    // The heading stays up through the retry, so the retry is seen by its token read.
    const before = (await shellCalls(page, "session_token_get")).length;
    await page.getByRole("button", { name: "دوباره امتحان کن" }).click();
    await expect.poll(async () => (await shellCalls(page, "session_token_get")).length).toBe(before + 1);
    await heading.waitFor();
    const reads = before + 1;

    // nothing before 20 s, a new attempt after it
    await page.clock.runFor(19_000);
    expect((await shellCalls(page, "session_token_get")).length).toBe(reads);
    service.offline = false;
    await page.clock.runFor(1_500);
    await page.getByRole("button", { name: "پروفایل من" }).waitFor();
    expect((await shellCalls(page, "session_token_get")).length).toBe(reads + 1);
    await page.close();
  });
});

describe("onboarding", () => {
  it("sends an unfinished sign-up to its site page and shows the layout once it is done", async () => {
    let step: string | null = "match";
    const service = new FakeService().on("GET /api/auth/me", () => ok({ ...user, onboardingStep: step }));
    const page = await open({ token: "T.e30.s" }, service);
    await page.getByRole("heading", { name: "ثبتنامت توی سایت کامل نشده" }).waitFor();
    await page
      .getByText("مچهای دوتات مخفیه. توی تنظیمات دوتا «Expose Public Match Data» رو روشن کن و توی سایت تأییدش کن.")
      .waitFor();
    expect(await page.getByText("جستجوی بازیکن، لابی یا صفحه…").count()).toBe(0);
    await page.getByRole("button", { name: "ادامه توی سایت" }).click();
    await expect
      .poll(() => shellCalls(page, "plugin:opener|open_url"))
      .toEqual([["plugin:opener|open_url", { url: SERVICE + "/signup/steam" }]]);
    step = null;
    await page.getByRole("button", { name: "تمومش کردم" }).click();
    await page.getByRole("button", { name: "پروفایل من" }).waitFor();
    await page.close();
  });
});

describe("settings", () => {
  it("pushes sound settings to the back end and stores them, lite mode marks the page", async () => {
    const page = await open({ token: "T.e30.s" }, signedIn());
    await page.getByRole("navigation").getByRole("button", { name: "تنظیمات" }).waitFor();
    // the stored settings reach the back end once at start
    expect(await shellCalls(page, "live_set_sound")).toEqual([["live_set_sound", { enabled: true }]]);
    expect(await shellCalls(page, "live_set_volume")).toEqual([["live_set_volume", { volume: 80 }]]);

    await page.getByRole("navigation").getByRole("button", { name: "تنظیمات" }).click();
    await page.getByRole("switch", { name: "حالت سبک" }).click();
    expect(await page.evaluate(() => document.documentElement.classList.contains("lite"))).toBe(true);
    expect(await page.evaluate(() => localStorage.getItem("varkolin:lite"))).toBe("1");

    const slider = page.getByRole("slider", { name: "بلندی صدا وقتی اپ بستهست" });
    await slider.focus();
    for (let i = 0; i < 8; i++) await slider.press("ArrowDown");
    expect((await shellCalls(page, "live_set_volume")).map(([, a]) => a.volume)).toEqual([
      80, 75, 70, 65, 60, 55, 50, 45, 40,
    ]);
    // every key release previews at the store's volume; the last one at 40
    expect((await shellCalls(page, "sound_preview")).at(-1)).toEqual(["sound_preview", { volume: 40 }]);
    await page.getByText("۴۰٪").waitFor();
    expect(await page.evaluate(() => localStorage.getItem("varkolin:volume"))).toBe("40");

    await page.getByRole("switch", { name: "صدای اعلان" }).click();
    expect((await shellCalls(page, "live_set_sound")).at(-1)).toEqual(["live_set_sound", { enabled: false }]);
    expect(await slider.isDisabled()).toBe(true);
    expect(await page.getByRole("button", { name: "امتحان صدا" }).isDisabled()).toBe(true);

    await page.getByRole("button", { name: "راهنمای LAN" }).click();
    await expect
      .poll(async () => (await shellCalls(page, "plugin:opener|open_url")).at(-1))
      .toEqual(["plugin:opener|open_url", { url: SERVICE + "/lan-guide" }]);
    expect(
      await page.getByText("الان توی مرورگر اجرا شده؛ قابلیتهای دسکتاپ فقط توی خود برنامه کار میکنن.").count(),
    ).toBe(0);
    await page.close();
  });

  it("turns autostart on through the back end and reverts with a toast when that fails", async () => {
    const page = await open({ token: "T.e30.s", autostart: false }, signedIn());
    await page.getByRole("navigation").getByRole("button", { name: "تنظیمات" }).click();
    const sw = page.getByRole("switch", { name: "اجرا با ورود به سیستم" });
    await sw.click();
    expect(await sw.getAttribute("aria-checked")).toBe("true");
    expect(await shellCalls(page, "autostart_set")).toEqual([["autostart_set", { enabled: true }]]);
    await page.close();

    const failing = await open(
      { token: "T.e30.s", autostart: true, failing: { autostart_set: "access denied" } },
      signedIn(),
    );
    await failing.getByRole("navigation").getByRole("button", { name: "تنظیمات" }).click();
    const sw2 = failing.getByRole("switch", { name: "اجرا با ورود به سیستم" });
    expect(await sw2.getAttribute("aria-checked")).toBe("true");
    await sw2.click();
    await failing.getByText("تنظیم اجرای خودکار ذخیره نشد؛ دوباره امتحان کن.").waitFor();
    expect(await sw2.getAttribute("aria-checked")).toBe("true");
    await failing.close();
  });

  it("says in the settings when the session will not be remembered, and names Linux's own features", async () => {
    const note = "keyring سیستم در دسترس نیست؛ ورودت فقط تا بستن برنامه میمونه و دفعهٔ بعد باید دوباره وارد شی.";
    const page = await open({ token: "T.e30.s", autostart: false, remembered: false }, signedIn());
    await page.getByRole("navigation").getByRole("button", { name: "تنظیمات" }).click();
    await page.getByText(note).waitFor();
    await page.getByText("توکن ورود از keyring سیستم پاک میشه.").waitFor();
    const text = await page.evaluate(() => document.body.innerText);
    for (const windows of ["ویندوز", "Credential Manager", "راستکلیک", "کنار ساعت"])
      expect(text).not.toContain(windows);
    expect(text).toContain("Ctrl N");
    await page.getByRole("button", { name: "بستن (برنامه توی سینی سیستم باز میمونه)" }).waitFor();
    await page.close();

    // Without a tray host closing ends the program, and the close button says so until a host comes.
    const kept = await open({ token: "T.e30.s", autostart: false, trayHost: false }, signedIn());
    await kept.getByRole("navigation").getByRole("button", { name: "تنظیمات" }).click();
    await kept.getByText("توکن ورود از keyring سیستم پاک میشه.").waitFor();
    expect(await kept.getByText(note).count()).toBe(0);
    await kept.getByRole("button", { name: "بستن (برنامه کامل بسته میشه)" }).waitFor();
    await emit(kept, "tray://host", true);
    await kept.getByRole("button", { name: "بستن (برنامه توی سینی سیستم باز میمونه)" }).waitFor();
    await kept.close();
  });

  it("in a plain browser hides the desktop features and says so", async () => {
    const page = await open(null, signedIn(), (p) =>
      p.addInitScript(() => sessionStorage.setItem("varkolin:dev-session", "T.e30.s")),
    );
    await page.getByRole("navigation").getByRole("button", { name: "تنظیمات" }).click();
    await page.getByText("الان توی مرورگر اجرا شده؛ قابلیتهای دسکتاپ فقط توی خود برنامه کار میکنن.").waitFor();
    expect(await page.getByRole("slider").count()).toBe(0);
    expect(await page.getByRole("switch", { name: "اجرا با ورود به سیستم" }).count()).toBe(0);
    expect(await page.getByRole("button", { name: "کوچک کردن" }).count()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem("varkolin:dev-session"))).toBeNull();
    await page.close();
  });
});

describe("update flow", () => {
  it("installs an update found at start with progress, then restarts", async () => {
    const page = await open({ token: "T.e30.s", update: { version: "0.5.0" } }, signedIn());
    await page.getByRole("heading", { name: "در حال بروزرسانی Varkolin" }).waitFor();
    await page.getByText("نسخهٔ ۰.۵.۰ — چند لحظه صبر کن؛ اپ خودش دوباره باز میشه.").waitFor();
    await page.getByText("در حال آمادهسازی…").waitFor();
    await emit(page, "updater://progress", { event: "Started", data: { contentLength: 2000 } });
    await emit(page, "updater://progress", { event: "Progress", data: { chunkLength: 500 } });
    await page.getByText("۲۵٪ دانلود شد").waitFor();
    await emit(page, "updater://progress", { event: "Progress", data: { chunkLength: 1500 } });
    await page.getByText("در حال نصب…").waitFor();
    expect(await shellCalls(page, "plugin:process|restart")).toEqual([]);
    await page.evaluate(() => (window as unknown as { __finishInstall: (ok: boolean) => void }).__finishInstall(true));
    await expect.poll(async () => (await shellCalls(page, "plugin:process|restart")).length).toBe(1);
    expect(await shellCalls(page, "plugin:updater|download_and_install")).toEqual([
      ["plugin:updater|download_and_install", { version: "0.5.0" }],
    ]);
    await page.close();
  });

  it("a failed install can be retried or put off", async () => {
    const page = await open({ token: "T.e30.s", update: { version: "0.5.0" } }, signedIn());
    await page.getByRole("heading", { name: "در حال بروزرسانی Varkolin" }).waitFor();
    await page.evaluate(() => (window as unknown as { __finishInstall: (ok: boolean) => void }).__finishInstall(false));
    await page.getByRole("heading", { name: "بروزرسانی انجام نشد" }).waitFor();
    await page.getByRole("button", { name: "دوباره امتحان کن" }).click();
    await page.getByRole("heading", { name: "در حال بروزرسانی Varkolin" }).waitFor();
    expect((await shellCalls(page, "plugin:updater|download_and_install")).length).toBe(2);
    await page.evaluate(() => (window as unknown as { __finishInstall: (ok: boolean) => void }).__finishInstall(false));
    await page.getByRole("button", { name: "بعداً" }).click();
    await page.getByRole("button", { name: "پروفایل من" }).waitFor();
    expect(await shellCalls(page, "plugin:process|restart")).toEqual([]);
    await page.close();
  });

  it("offers an update found by a later check and installs it only on request", async () => {
    // The clock stands still between the test's steps and jumps six hours at a time, as a machine waking from sleep:
    // each due timer fires once. Running every 30 s poll of the layout on the way would send thousands of requests
    // whose answers keep a busy machine's page from drawing for longer than a wait.
    const start = Date.parse("2025-01-02T03:00:00Z");
    const page = await open({ token: "T.e30.s", update: null }, signedIn(), async (p) => {
      await p.clock.install({ time: start });
      await p.clock.pauseAt(start + 1_000);
    });
    await page.getByRole("button", { name: "پروفایل من" }).waitFor();
    const checks = async () => (await shellCalls(page, "plugin:updater|check")).length;
    expect(await checks()).toBe(1);
    const setUpdate = (u: { version: string } | null) =>
      page.evaluate((v) => (window as unknown as { __setUpdate: (u: unknown) => void }).__setUpdate(v), u);
    const banner = page.getByText("نسخهٔ جدید Varkolin (۰.۵.۰) آمادهست.");

    await setUpdate({ version: "0.5.0" });
    await page.clock.fastForward(21_600_000 - 1_000);
    expect(await checks()).toBe(1);
    await page.clock.fastForward(1_000);
    await banner.waitFor();
    expect(await checks()).toBe(2);
    await page.getByRole("button", { name: "بعداً" }).click();
    expect(await banner.count()).toBe(0);

    await page.clock.fastForward(21_600_000);
    await banner.waitFor();
    expect(await shellCalls(page, "plugin:updater|download_and_install")).toEqual([]);
    await page.getByRole("button", { name: "بروزرسانی و باز کردن دوباره" }).click();
    await page.getByRole("heading", { name: "در حال بروزرسانی Varkolin" }).waitFor();
    expect(await banner.count()).toBe(0);
    // no check while the install runs
    await page.clock.fastForward(21_600_000);
    expect(await checks()).toBe(3);
    expect((await shellCalls(page, "plugin:updater|download_and_install")).length).toBe(1);
    await page.close();
  });
});

describe("deep links and notification clicks", () => {
  it("open links and notification paths move to their screens", async () => {
    const page = await open(
      { token: "T.e30.s", startUrls: ["varkolin://open?link=%2Fdashboard%2Fpost%2F12"] },
      signedIn(),
    );
    await page.locator('[data-screen="lobby"]').waitFor();
    await emit(page, "notification://open", "/dashboard/messages/5");
    await page.locator('[data-screen="messages"]').waitFor();
    await emit(page, "deep-link://new-url", [
      "varkolin://open?link=https://evil.example/",
      "varkolin://open?link=/meta",
    ]);
    await page.locator('[data-screen="meta"]').waitFor();
    await page.keyboard.press("Alt+ArrowLeft");
    await page.locator('[data-screen="messages"]').waitFor();
    await page.close();
  });

  it("a 401 while signed in rechecks the session once and ends it", async () => {
    const service = new FakeService();
    let meCalls = 0;
    service.on("GET /api/auth/me", () => (++meCalls === 1 ? ok(user) : fail(401, "وارد نشدی")));
    // a token without an issue time is refreshed right after start; here the refresh answers 401
    service.on("POST /api/app-auth/refresh", fail(401, "وارد نشدی"));
    const page = await open({ token: "T.e30.s" }, service, (p) => p.clock.install());
    await page.getByRole("button", { name: "پروفایل من" }).waitFor();
    await expect.poll(() => service.calls("GET /api/auth/me").length).toBe(2);
    await page.clock.runFor(4_100);
    await page.getByText("نشستت تموم شده؛ دوباره وارد شو.").waitFor();
    expect(service.calls("GET /api/auth/me")).toHaveLength(3);
    expect(service.calls("POST /api/app-auth/refresh")).toHaveLength(1);
    expect((await shellCalls(page, "session_token_clear")).length).toBe(1);
    await page.close();
  });
});

describe("command palette", () => {
  it("offers every screen's page and the create-lobby action, and Ctrl+N opens the create-lobby dialog", async () => {
    const page = await open({ token: "T.e30.s" }, signedIn());
    await page.getByRole("button", { name: "پروفایل من" }).waitFor();
    await page.keyboard.press("Control+KeyK");
    const dialog = page.getByRole("dialog", { name: "جستجو" });
    await dialog.waitFor();
    const offered = await dialog.getByRole("option").allInnerTexts();
    for (const label of ["ساخت لابی", "لابیها", "بازیکنها", "متای هیروها", "پیامها", "پروفایل من", "تنظیمات"])
      expect(
        offered.some((o) => o.includes(label)),
        label,
      ).toBe(true);
    await page.keyboard.press("Escape");
    expect(await dialog.count()).toBe(0);
    await page.keyboard.press("Control+KeyN");
    await page.getByRole("dialog").first().waitFor();
    expect(await page.getByRole("dialog").count()).toBe(1);
    await page.close();
  });

  it("opens with the shortcut, searches players after two characters and opens the chosen item", async () => {
    const service = signedIn();
    service.on("GET /api/players", ({ query }) =>
      ok({
        players: [
          { id: 40, displayName: "Sarah " + query.get("query"), avatarUrl: null, rank: "DIVINE", online: false },
        ],
        pageCount: 1,
        total: 1,
      }),
    );
    const page = await open({ token: "T.e30.s" }, service);
    await page.getByRole("button", { name: "پروفایل من" }).waitFor();
    await page.keyboard.press("Control+KeyK");
    const dialog = page.getByRole("dialog", { name: "جستجو" });
    await dialog.waitFor();
    expect(await dialog.getByRole("option").count()).toBe(7);

    const field = dialog.getByPlaceholder("اسم بازیکن، لابی یا صفحه…");
    await field.pressSequentially("s");
    await page.waitForTimeout(400);
    expect(service.calls("GET /api/players")).toHaveLength(0);
    await field.pressSequentially("ar");
    await dialog.getByRole("option", { name: /Sarah sar/ }).waitFor();
    expect(service.calls("GET /api/players")).toHaveLength(1);
    await field.press("Enter");
    await page.locator('[data-screen="profile"]').waitFor();
    expect(await dialog.count()).toBe(0);

    await page.keyboard.press("Control+KeyK");
    await dialog.getByPlaceholder("اسم بازیکن، لابی یا صفحه…").fill("تنظ");
    await dialog.getByText("تنظیمات").waitFor();
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "تنظیمات" }).waitFor();

    await page.keyboard.press("Control+KeyK");
    await dialog.getByPlaceholder("اسم بازیکن، لابی یا صفحه…").fill("zq");
    await dialog.getByText("چیزی با «zq» پیدا نشد.").waitFor();
    await page.keyboard.press("Escape");
    expect(await dialog.count()).toBe(0);

    // an arrow key pressed while the list is still empty leaves the first player, once it arrives, selected
    await page.keyboard.press("Control+KeyK");
    await dialog.getByPlaceholder("اسم بازیکن، لابی یا صفحه…").fill("xy");
    await page.keyboard.press("ArrowDown");
    await dialog.getByRole("option", { name: /Sarah xy/ }).waitFor();
    await page.keyboard.press("Enter");
    await page.locator('[data-screen="profile"]').waitFor();
    await page.close();
  });
});
