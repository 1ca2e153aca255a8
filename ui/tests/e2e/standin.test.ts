// The interface against the project's stand-in web service over its test TLS.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { keepSettledScreen, emit, installFakeShell, shellCalls, type ShellConfig } from "./harness";
import { standinAvailable, standinSuite } from "./standin";

const available = standinAvailable();
if (!available) console.log("stand-in tests not run: no stand-in with its test certificate authority beside ui/");

describe.skipIf(!available)("against the stand-in", () => {
  const suite = standinSuite("e2e-standin-dist");

  async function open(shell: ShellConfig, beforeLoad?: (p: Page) => Promise<unknown>): Promise<Page> {
    await suite.standin.control("reset");
    const page = await suite.browser.newPage({ viewport: { width: 1320, height: 820 } });
    await installFakeShell(page, shell);
    await beforeLoad?.(page);
    await page.goto(suite.pages.url + "/index.html");
    return page;
  }

  it("signs in through the site page and the deep link, then signs out", async () => {
    const page = await open({ token: null });
    await page.getByRole("button", { name: "ورود با سایت" }).click();
    await page.getByRole("heading", { name: "برو توی مرورگر" }).waitFor();
    const [[, { url }]] = await shellCalls(page, "plugin:opener|open_url");
    expect(String(url).startsWith(suite.standin.origin + "/app-login?challenge=")).toBe(true);

    // the site page in the system browser: confirm, and read the link it sends the browser to
    const site = await suite.browser.newPage();
    // the browser cannot follow a varkolin: redirect; the devtools protocol shows where it was sent
    let link = "";
    const cdp = await site.context().newCDPSession(site);
    await cdp.send("Network.enable");
    const takeLocation = (headers: Record<string, string>) => {
      const location = Object.entries(headers).find(([k]) => k.toLowerCase() === "location")?.[1];
      if (location?.startsWith("varkolin:")) link = location;
    };
    cdp.on("Network.requestWillBeSent", (e) => e.redirectResponse && takeLocation(e.redirectResponse.headers));
    cdp.on("Network.responseReceivedExtraInfo", (e) => takeLocation(e.headers));
    await site.goto(String(url));
    await site.getByRole("button", { name: "تایید ورود" }).click();
    await expect.poll(() => link).not.toBe("");
    expect(link).toMatch(/^varkolin:\/\/auth\?code=/);
    await site.close();

    await emit(page, "deep-link://new-url", [link]);
    await page.getByRole("button", { name: "پروفایل من" }).waitFor();
    await page.getByText("خوش اومدی آرش").waitFor();
    const [[, { token }]] = await shellCalls(page, "session_token_set");
    expect(String(token).split(".")).toHaveLength(3);
    await page.evaluate(() => document.fonts.ready);
    await page.waitForTimeout(300);
    await keepSettledScreen(page, "standin-signed-in-layout.png");

    // the same link once more is refused by the service and leaves the session alone
    await emit(page, "deep-link://new-url", [link]);
    await page.getByRole("navigation").getByRole("button", { name: "تنظیمات" }).click();
    await page.getByRole("button", { name: "خروج", exact: true }).click();
    await page.getByRole("heading", { name: "همتیمیهات منتظرن" }).waitFor();
    expect((await shellCalls(page, "session_token_clear")).length).toBe(1);
    await page.close();
  });

  it("shows the offline screen while the service cuts connections and retries until it answers", async () => {
    await suite.standin.control("reset");
    const { token } = (await suite.standin.control("token", { userId: 1 })) as { token: string };
    await suite.standin.control("script", { path: "/api/auth/me", drop: true, times: 100 });
    const page = await suite.browser.newPage({ viewport: { width: 1320, height: 820 } });
    await installFakeShell(page, { token });
    await page.clock.install();
    await page.goto(suite.pages.url + "/index.html");
    await page.getByRole("heading", { name: "به سرور وارکولین وصل نشدیم" }).waitFor();
    await page.getByRole("button", { name: "دوباره امتحان کن" }).click();
    await page.getByRole("button", { name: "دوباره امتحان کن" }).waitFor();
    expect(await shellCalls(page, "session_token_clear")).toEqual([]);
    // the service comes back; the screen's next timed attempt gets through
    await suite.standin.control("script", undefined, "DELETE");
    await page.clock.runFor(20_500);
    await page.getByRole("button", { name: "پروفایل من" }).waitFor();
    await page.close();
  });

  it("sends an unfinished sign-up to the site and shows the layout once it is done", async () => {
    await suite.standin.control("reset");
    const { token } = (await suite.standin.control("token", { userId: 2 })) as { token: string };
    await suite.standin.control("user", { userId: 2, onboardingStep: "profile" });
    const page = await suite.browser.newPage({ viewport: { width: 1320, height: 820 } });
    await installFakeShell(page, { token });
    await page.goto(suite.pages.url + "/index.html");
    await page.getByRole("heading", { name: "ثبتنامت توی سایت کامل نشده" }).waitFor();
    await page.getByRole("button", { name: "ادامه توی سایت" }).click();
    await expect
      .poll(async () => (await shellCalls(page, "plugin:opener|open_url")).map(([, a]) => a.url))
      .toEqual([suite.standin.origin + "/signup/profile"]);
    await suite.standin.control("user", { userId: 2, onboardingStep: null });
    await page.getByRole("button", { name: "تمومش کردم" }).click();
    await page.getByRole("button", { name: "پروفایل من" }).waitFor();
    await page.close();
  });
});
