// The lobby list and the lobby dialogs against the project's stand-in, as a player uses them.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { keepSettledScreen, installFakeShell, shellCalls, type ShellConfig } from "./harness";
import { standinAvailable, standinSuite } from "./standin";

const available = standinAvailable();
if (!available) console.log("lobby tests not run: no stand-in with its test certificate authority beside ui/");

// The stand-in's demo world: سارا (51) is in no lobby, has a pending request in 102, an invitation to 105 and two
// expired lobbies; 104 is an open LAN lobby with room, 108 another one; آرش (1) hosts the LAN lobby 101.
const SARA = 51;

const persian = (n: number) => String(n).replace(/\d/g, (d) => "۰۱۲۳۴۵۶۷۸۹"[Number(d)]);

interface Logged {
  method: string;
  path: string;
  body: string;
}

describe.skipIf(!available)("lobbies against the stand-in", () => {
  const env = standinSuite("e2e-lobbies-dist");

  const tokenOf = async (userId: number) =>
    ((await env.standin.control("token", { userId })) as { token: string }).token;

  /** A fresh world in the given mode, and the user signed in: inside the fake shell, or in a plain browser. */
  async function open(
    userId: number,
    mode: { national: boolean; network?: boolean },
    shell: ShellConfig | "browser" = {},
  ): Promise<Page> {
    await env.standin.control("reset");
    await env.standin.control("summary", { nationalInternet: mode.national, lanNetwork: mode.network ?? true });
    await env.standin.control("requests", undefined, "DELETE");
    const token = await tokenOf(userId);
    const page = await env.browser.newPage({ viewport: { width: 1320, height: 900 } });
    if (shell === "browser") {
      await page.addInitScript((t) => sessionStorage.setItem("varkolin:dev-session", t), token);
    } else {
      await installFakeShell(page, { token, ...shell });
    }
    await page.goto(env.pages.url + "/index.html");
    await page.locator("article[data-lobby-id]").first().waitFor();
    return page;
  }

  const cardIds = async (page: Page) =>
    (
      await page.locator("article[data-lobby-id]").evaluateAll((els) => els.map((e) => e.getAttribute("data-lobby-id")))
    ).map(Number);
  const card = (page: Page, id: number) => page.locator(`article[data-lobby-id="${id}"]`);
  const requests = async (method: string, path: string) =>
    ((await env.standin.control("requests", undefined, "GET")) as Logged[]).filter(
      (r) => r.method === method && r.path.startsWith(path),
    );
  const screenshot = async (page: Page, name: string) => {
    await page.evaluate(() => document.fonts.ready);
    await page.waitForTimeout(300);
    await keepSettledScreen(page, name);
  };

  it("shows the list with its figures, sort and filters", async () => {
    const page = await open(SARA, { national: false });
    // involved lobbies first, full ones last, else the service's order
    expect(await cardIds(page)).toEqual([102, 105, 108, 103, 104, 101, 107, 106]);
    const figures = page.getByLabel("آمار لابیها");
    const { friends } = (await env.standin.api(await tokenOf(SARA), "GET", "/api/friends")) as {
      friends: Array<{ online: boolean }>;
    };
    const online = persian(friends.filter((f) => f.online).length);
    await expect
      .poll(() => figures.innerText())
      .toMatch(new RegExp(`^۶\\s*لابی جا داره\\s*۰\\s*دنبال ساپورت نرم\\s*${online}\\s*دوست آنلاین$`));
    await card(page, 102).getByText("منتظر جواب میزبان").waitFor();
    await card(page, 105).getByRole("button", { name: "قبول دعوت" }).waitFor();
    await card(page, 106).getByText("همهٔ جاها پر شده").waitFor();
    await page.getByText("لابی قبلیت: Ranked All Pick — اروپا غربی").waitFor();
    await screenshot(page, "lobbies-list.png");

    await page.getByRole("button", { name: "Turbo" }).click();
    expect(await cardIds(page)).toEqual([105, 108, 103]);
    const positions = page.getByRole("group", { name: "فیلتر پوزیشن خالی" });
    await positions.getByRole("button", { name: "کری" }).click();
    await page.getByText("لابیای با این فیلترها نیست.").waitFor();
    await page.getByRole("button", { name: "Turbo" }).click();
    expect(await cardIds(page)).toEqual([102]);
    await positions.getByRole("button", { name: "کری" }).click();
    await page.getByRole("button", { name: "همهٔ حالتها" }).click();
    expect((await cardIds(page)).length).toBe(8);
    // the figures count every lobby, whatever the filters
    expect(await figures.innerText()).toMatch(/۶\s*لابی جا داره/);
    await page.close();
  });

  it("counts the requests to the user's own lobby on the rail", async () => {
    // آرش hosts 101, where one player asks to join
    const page = await open(1, { national: true });
    const rail = page.getByRole("navigation").getByRole("button", { name: /لابیها/ });
    await expect.poll(() => rail.innerText()).toContain("۱");
    await card(page, 101).getByRole("button", { name: "مدیریت لابی" }).waitFor();
    // a member of a lobby sees no banner; the header leads to the own lobby
    expect(await page.getByText("بازی سریع LAN").count()).toBe(0);
    await page.getByRole("button", { name: "برو به لابیت" }).click();
    await page.locator('[data-screen="lobby"]').waitFor();
    await page.close();
  });

  it("joins as a position through the picker, then withdraws", async () => {
    await env.standin.control("reset");
    const page = await open(SARA, { national: false });
    const added = (await env.standin.control("lobbies", {
      kind: "STANDARD",
      hostId: 62,
      hostPosition: "POS3",
      neededPositions: ["POS1", "POS2"],
      gameMode: "ALL_PICK",
      description: "دنبال کری و مید برای رنکد.",
    })) as { id: number };
    await page.reload();
    const target = card(page, added.id);
    // سارا plays POS4, which this lobby does not need
    const choose = target.getByRole("button", { name: "انتخاب پوزیشن و جوین" });
    expect(await choose.getAttribute("title")).toBe("ساپورت نرم توی این لابی پره");
    await choose.click();
    const picker = page.getByRole("dialog", { name: "با چه پوزیشنی میای؟" });
    await picker.getByText("ساپورت نرم (پوزیشن اصلیت) توی این لابی پره؛").waitFor();
    expect(await picker.getByRole("button").filter({ hasText: "POS " }).allInnerTexts()).toHaveLength(2);
    expect(await page.evaluate(() => document.activeElement?.textContent)).toContain("کری");
    await picker.getByRole("button", { name: /مید/ }).click();
    await page.getByText("درخواستت رفت؛ وقتی میزبان جواب بده خبرت میکنیم.").waitFor();
    await target.getByText("منتظر جواب میزبان").waitFor();
    const [join] = await requests("POST", `/api/posts/${added.id}/join`);
    expect(join.body).toBe('{"position":"POS2"}');

    await target.getByRole("button", { name: "پس گرفتن" }).click();
    await page.getByText("درخواستت رو پس گرفتی.").waitFor();
    await target.getByRole("button", { name: "انتخاب پوزیشن و جوین" }).waitFor();
    expect((await requests("DELETE", `/api/posts/${added.id}/leave`)).length).toBe(1);
    await page.close();
  });

  it("shows the relay ping and finds a lobby with quick play", async () => {
    const page = await open(SARA, { national: true }, { probeMs: 25 });
    const banner = page.locator("section", { hasText: "بازی سریع LAN" });
    await banner.getByText("پینگت تا شبکهٔ وارکولین:").waitFor();
    await banner.getByTitle("پینگ").getByText("۲۵ms").waitFor();
    const probes = await shellCalls(page, "lan_probe");
    expect(probes.length).toBe(1);
    expect(probes[0][1]).toEqual({ host: "127.0.0.1", port: expect.any(Number) });
    // network mode: the nearest hosts first, a host off the network as 999 ms
    expect(await cardIds(page)).toEqual([102, 105, 104, 108, 101, 103, 107, 106]);
    await expect.poll(() => page.getByLabel("آمار لابیها").innerText()).toMatch(/۲\s*لابی روی شبکهٔ وارکولین/);
    // the card shows the host's ping plus the user's own, as a rough value
    await card(page, 104).getByTitle("پینگ").getByText("~۶۳ms").waitFor();
    await screenshot(page, "lobbies-list-national.png");

    await banner.getByRole("button", { name: "تست دوباره" }).click();
    await expect.poll(async () => (await shellCalls(page, "lan_probe")).length).toBe(2);

    await banner.getByRole("group", { name: "اپراتور اینترنتت" }).getByRole("button", { name: "مخابرات" }).click();
    expect(await page.evaluate(() => localStorage.getItem("varkolin:isp"))).toBe("TCI");
    await banner.getByRole("button", { name: "بازی سریع" }).click();
    await page.getByText("به لابی اضافه شدی.").waitFor();
    await page.locator('[data-screen="lobby"]').waitFor();
    const [match] = await requests("GET", "/api/app/quick-match");
    expect(match.path).toBe("/api/app/quick-match?isp=TCI&ping=25");
    expect((await requests("POST", "/api/posts/104/join"))[0].body).toBe("{}");
    await page.close();
  });

  it("offers to create a lobby when quick play finds none", async () => {
    await env.standin.control("reset");
    // the hosts of the open LAN lobbies close them
    await env.standin.api(await tokenOf(53), "DELETE", "/api/posts/104");
    await env.standin.api(await tokenOf(66), "DELETE", "/api/posts/108");
    const token = await tokenOf(SARA);
    const page = await env.browser.newPage({ viewport: { width: 1320, height: 900 } });
    await installFakeShell(page, { token });
    await page.goto(env.pages.url + "/index.html");
    await page.getByRole("button", { name: "بازی سریع" }).click();
    await page.getByText("الان لابی مناسبی باز نیست.").waitFor();
    await page.getByText("یکی بساز؛ هر کی «بازی سریع» بزنه میاد توی لابی تو.").waitFor();
    await page.getByRole("dialog", { name: "ساخت لابی LAN" }).waitFor();
    await page.close();
  });

  it("creates a standard lobby, after the validation texts of the first save", async () => {
    const page = await open(SARA, { national: false });
    await page.getByRole("button", { name: "ساخت لابی", exact: true }).first().click();
    const dialog = page.getByRole("dialog", { name: "ساخت لابی" });
    await dialog.getByText("یه پارتی ۵ نفره؛ تو میزبانی.").waitFor();
    // the chosen game mode has the focus
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Ranked All Pick");
    await dialog.getByRole("button", { name: "اروپا غربی" }).click();
    expect(await dialog.getByText("حداقل یه سرور انتخاب کن.").count()).toBe(0);
    await screenshot(page, "lobby-dialog.png");
    await dialog.getByRole("button", { name: "ساخت لابی" }).click();
    await dialog.getByText("حداقل یه سرور انتخاب کن.").waitFor();
    await dialog.getByText("یه توضیح کوتاه بنویس (حداقل ۱۰ حرف).").waitFor();
    expect(await dialog.getByRole("button", { name: "ساخت لابی" }).isDisabled()).toBe(true);

    await dialog.getByRole("button", { name: "دبی" }).click();
    await dialog.getByRole("switch", { name: "ویس داریم" }).waitFor();
    await dialog.getByRole("button", { name: "لینک خودم" }).click();
    await dialog.getByPlaceholder("لینک دیسکورد یا… (خالی = گروه استیم)").fill("  https://discord.gg/varkolin  ");
    const typed = "  دنبال یه تیم آروم برای رنکد شب.  ";
    await dialog.getByLabel("توضیحات").fill(typed);
    await dialog.getByText(persian(typed.length) + "/۳۰۰").waitFor();
    await dialog.getByRole("button", { name: "ساخت لابی" }).click();
    await page.locator('[data-screen="lobby"]').waitFor();
    const [create] = await requests("POST", "/api/posts");
    expect(create.body).toBe(
      '{"kind":"STANDARD","position":"POS4","rank":"CRUSADER","gameMode":"RANKED_ALL_PICK","regions":["DUBAI"],' +
        '"neededPositions":["POS1","POS2","POS3","POS5"],"hasVoice":true,"teamspeak":false,' +
        '"voiceLink":"https://discord.gg/varkolin","description":"دنبال یه تیم آروم برای رنکد شب.",' +
        '"sessionType":"NOW","startAt":null}',
    );
    await page.getByRole("navigation").getByRole("button", { name: "لابیها" }).click();
    const ids = await cardIds(page);
    const mine = card(page, ids[0]);
    await mine.getByText("لابی تو").waitFor();
    await mine.getByRole("button", { name: "مدیریت لابی" }).waitFor();
    await page.getByRole("button", { name: "برو به لابیت" }).waitFor();
    await page.close();
  });

  it("creates a LAN lobby in national-internet mode and keeps its password out of browser storage", async () => {
    const page = await open(SARA, { national: true, network: false });
    await page.evaluate(() => localStorage.removeItem("varkolin:isp"));
    await page.getByRole("button", { name: "ساخت لابی LAN" }).click();
    const dialog = page.getByRole("dialog", { name: "ساخت لابی LAN" });
    await dialog.getByText("۱۰ نفره روی شبکهٔ مجازی، باز؛ تو میزبانی.").waitFor();
    await dialog.getByRole("button", { name: "خصوصی" }).click();
    await dialog.getByRole("button", { name: "۶", exact: true }).click();
    await dialog.getByText("مثلاً ۳ به ۳").waitFor();
    await dialog.getByRole("button", { name: "ساخت لابی" }).click();
    await dialog.getByText("اپراتور اینترنتت رو انتخاب کن؛ هماپراتوریها پینگ بهتری با هم دارن.").waitFor();
    await dialog.getByRole("button", { name: "ایرانسل" }).click();
    await dialog.getByRole("button", { name: "اطلاعات شبکهٔ مجازی" }).click();
    await dialog.getByLabel("رمز شبکه").fill("pa55-secret");
    await dialog.getByLabel("آیپی هاست بازی").fill("10.0.0.5");
    await screenshot(page, "lan-lobby-dialog.png");
    await dialog.getByRole("button", { name: "ساخت لابی" }).click();
    await page.locator('[data-screen="lobby"]').waitFor();
    const [create] = await requests("POST", "/api/posts");
    expect(JSON.parse(create.body)).toMatchObject({ kind: "LAN", isp: "IRANCELL", autoAccept: false, partySize: 6 });
    expect(Object.keys(JSON.parse(create.body))).toEqual([
      "kind",
      "hostTeam",
      "position",
      "rank",
      "gameMode",
      "isp",
      "autoAccept",
      "partySize",
      "hasVoice",
      "teamspeak",
      "voiceLink",
      "description",
      "lanTool",
      "lanNetwork",
      "lanPassword",
      "lanHostAddress",
      "sessionType",
      "startAt",
    ]);
    const stored = await page.evaluate(
      () => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }),
    );
    expect(stored).not.toContain("pa55-secret");
    expect(await page.evaluate(() => localStorage.getItem("varkolin:isp"))).toBe("IRANCELL");
    await page.getByRole("navigation").getByRole("button", { name: "لابیها" }).click();
    const mine = card(page, (await cardIds(page))[0]);
    await mine.getByText("لابی تو").waitFor();
    await mine.getByText("خصوصی").waitFor();
    await page.close();
  });

  it("hides in a plain browser what needs the desktop shell", async () => {
    const page = await open(SARA, { national: true }, "browser");
    const banner = page.locator("section", { hasText: "بازی سریع LAN" });
    await banner.getByRole("button", { name: "بازی سریع" }).waitFor();
    expect(await banner.getByText("پینگت تا شبکهٔ وارکولین:").count()).toBe(0);
    expect(await banner.getByRole("button", { name: "تست دوباره" }).count()).toBe(0);
    // hosts' pings come from the service and stay, without the user's own part
    await card(page, 104).getByTitle("پینگ").getByText("۳۸ms").waitFor();
    await banner.getByRole("button", { name: "بازی سریع" }).click();
    await page.locator('[data-screen="lobby"]').waitFor();
    expect((await requests("GET", "/api/app/quick-match"))[0].path).toBe("/api/app/quick-match");
    await page.close();
  });
});
