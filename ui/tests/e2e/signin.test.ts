import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  keepSettledScreen,
  challengeOf,
  emit,
  fail,
  FakeService,
  installFakeShell,
  pagesSuite,
  ok,
  SERVICE,
  shellCalls,
  user,
} from "./harness";

const suite = pagesSuite();

async function open(shell: Parameters<typeof installFakeShell>[1] | null, service: FakeService): Promise<Page> {
  const page = await suite.browser.newPage({ viewport: { width: 1320, height: 820 } });
  if (shell) await installFakeShell(page, shell);
  await service.attach(page);
  await page.goto(suite.pages.url + "/index.html");
  return page;
}

describe("login screen", () => {
  it("is right to left, in the bundled Vazirmatn font, with no request outside the page and the service", async () => {
    const service = new FakeService();
    const page = await suite.browser.newPage({ viewport: { width: 1320, height: 820 } });
    const foreign: string[] = [];
    page.on("request", (r) => {
      const u = r.url();
      if (!u.startsWith(suite.pages.url) && !u.startsWith(SERVICE) && !u.startsWith("data:")) foreign.push(u);
    });
    await service.attach(page);
    await page.goto(suite.pages.url + "/index.html");
    await page.getByRole("heading", { name: "همتیمیهات منتظرن" }).waitFor();
    await page.evaluate(() => document.fonts.ready);
    expect(await page.evaluate(() => document.documentElement.dir)).toBe("rtl");
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("fa");
    expect(await page.evaluate(() => document.fonts.check('16px "Vazirmatn Variable"', "همتیمی"))).toBe(true);
    const loadedFonts = await page.evaluate(() =>
      performance
        .getEntriesByType("resource")
        .map((e) => e.name)
        .filter((n) => n.endsWith(".woff2")),
    );
    expect(loadedFonts.some((n) => n.startsWith(suite.pages.url) && n.includes("vazirmatn-arabic"))).toBe(true);
    expect(foreign).toEqual([]);
    // no stored token: the service is not asked who the user is
    expect(service.calls("GET /api/auth/me")).toHaveLength(0);
    // every palette colour is a variable on the root element, used by the interface or not
    const colours = {
      bg: "#121317",
      "bg-alt": "#101114",
      surface: "#2d2f39",
      "surface-alt": "#1c1e24",
      border: "#ffffff14",
      text: "#ffffffeb",
      "text-dim": "#fffc",
      primary: "#3d3cce",
      "primary-hover": "#5158e2",
      accent: "#8e7bff",
      success: "#22c55e",
      warning: "#f59e0b",
      danger: "#bf2e1a",
      "danger-soft": "#ff57571a",
      "brand-red": "#f43",
      "brand-blue": "#2f6bff",
    };
    const onRoot = await page.evaluate((names) => {
      const style = getComputedStyle(document.documentElement);
      return Object.fromEntries(names.map((n) => [n, style.getPropertyValue("--color-" + n).trim()]));
    }, Object.keys(colours));
    expect(onRoot).toEqual(colours);
    await page.waitForTimeout(300); // the card's entry animation
    await keepSettledScreen(page, "login.png");
    await page.close();
  });
});

describe("sign-in through the site", () => {
  it("opens the site page, completes by the deep link and shows the signed-in layout", async () => {
    const service = new FakeService();
    let approved: { challenge: string; state: string } | null = null;
    service.on("GET /app-login", ({ query }) => {
      approved = { challenge: query.get("challenge")!, state: query.get("state")! };
      return { body: "<html><body>ok</body></html>" };
    });
    service.on("POST /api/app-auth/token", ({ body }) => {
      const { code, verifier } = JSON.parse(body);
      return code === "CODE1" && approved && challengeOf(verifier) === approved.challenge
        ? ok({ token: "header.eyJpYXQiOjQxMDI0NDQ4MDB9.sig" })
        : fail(400, "کد ورود نامعتبره");
    });
    service.on("GET /api/auth/me", ({ auth }) =>
      auth === "Bearer header.eyJpYXQiOjQxMDI0NDQ4MDB9.sig" ? ok(user) : fail(401, "وارد نشدی"),
    );
    const page = await open({ token: null }, service);

    await page.getByRole("button", { name: "ورود با سایت" }).click();
    await page.getByRole("heading", { name: "برو توی مرورگر" }).waitFor();
    const [[, { url }]] = await shellCalls(page, "plugin:opener|open_url");
    const site = new URL(String(url));
    expect(site.origin + site.pathname).toBe(SERVICE + "/app-login");
    expect(site.searchParams.get("challenge")).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(site.searchParams.get("state")).toMatch(/^[A-Za-z0-9_-]{24}$/);

    // the person confirms on the site page; the browser hands the app its deep link
    const sitePage = await suite.browser.newPage();
    await service.attach(sitePage);
    await sitePage.goto(String(url));
    await sitePage.close();
    const state = approved!.state;

    // a link of another request is refused and changes nothing
    await emit(page, "deep-link://new-url", [`varkolin://auth?code=CODE1&state=${"x".repeat(24)}`]);
    await page.getByText("این لینک ورود مال این درخواست نیست؛ دوباره «ورود با سایت» رو بزن.").waitFor();
    expect(service.calls("POST /api/app-auth/token")).toHaveLength(0);

    // the real link, delivered twice, as a second start may hand it over again
    const link = `varkolin://auth?code=CODE1&state=${state}`;
    await emit(page, "deep-link://new-url", ["https://unrelated.example/", link]);
    await emit(page, "deep-link://new-url", [link]);
    await page.getByRole("navigation").getByRole("button", { name: "لابیها" }).waitFor();
    await page.getByText("خوش اومدی آرش").waitFor();
    expect(service.calls("POST /api/app-auth/token")).toHaveLength(1);
    expect(await shellCalls(page, "session_token_set")).toEqual([
      ["session_token_set", { token: "header.eyJpYXQiOjQxMDI0NDQ4MDB9.sig" }],
    ]);
    expect(await page.getByRole("button", { name: "پروفایل من" }).isVisible()).toBe(true);
    expect(await page.getByRole("button", { name: "کوچک کردن" }).isVisible()).toBe(true);
    await page.evaluate(() => document.fonts.ready);
    await page.waitForTimeout(300);
    await keepSettledScreen(page, "signed-in-layout.png");

    // the token survives a reload through the shell's store
    await page.reload();
    await page.getByRole("button", { name: "پروفایل من" }).waitFor();
    await page.close();
  });

  it("signs out from the settings screen, clearing the stored token", async () => {
    const service = new FakeService().on("GET /api/auth/me", ok(user));
    const page = await open({ token: "T.e30.s" }, service);
    await page.getByRole("navigation").getByRole("button", { name: "تنظیمات" }).click();
    await page.getByRole("heading", { name: "تنظیمات" }).waitFor();
    await page.getByText("arash@example.com").waitFor();
    await page.getByRole("button", { name: "خروج", exact: true }).click();
    await page.getByRole("heading", { name: "همتیمیهات منتظرن" }).waitFor();
    expect((await shellCalls(page, "session_token_clear")).length).toBe(1);
    await page.reload();
    await page.getByRole("heading", { name: "همتیمیهات منتظرن" }).waitFor();
    await page.close();
  });

  it("a 403 at start signs out with the service's message on the login screen", async () => {
    const service = new FakeService().on("GET /api/auth/me", fail(403, "حسابت مسدود شده"));
    const page = await open({ token: "T.e30.s" }, service);
    await page.getByText("حسابت مسدود شده").waitFor();
    expect(await page.getByRole("heading", { name: "همتیمیهات منتظرن" }).isVisible()).toBe(true);
    await page.close();
  });
});
