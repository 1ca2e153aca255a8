// The lobby room and its LAN panel against the stand-in, driven as a player would.
import { readFileSync } from "node:fs";
import { request } from "node:https";
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  keepSettledScreen,
  installFakeShell,
  releaseLan,
  setLanStatus,
  shellCalls,
  type FakeLanConfig,
} from "./harness";
import { CA_FILE, standinAvailable, standinSuite } from "./standin";

const available = standinAvailable();

// accounts of the stand-in's lobby world
const LAN_HOST = 1; // hosts the LAN lobby 101
const LAN_MEMBER = 2; // a member of 101
const STANDARD_HOST = 52; // hosts the standard lobby 102, with two requests and one member
const LAN_LOBBY = 101;
/** The smallest window the desktop client allows. */
const SMALLEST_WINDOW = { width: 1100, height: 660 };
const STANDARD_LOBBY = 102;

interface LobbyFacts {
  host: { displayName: string };
}
interface RoomFacts {
  accepted: Array<{ displayName: string; position: string }>;
  pending: Array<{ displayName: string; position: string }>;
}

describe.skipIf(!available)("the lobby room", () => {
  const suite = standinSuite("e2e-room-dist");

  /** A GET of the web service as the given user, for the names the screens show. */
  async function api<T>(path: string, userId: number): Promise<T> {
    const { token } = (await suite.standin.control("token", { userId })) as { token: string };
    const ca = readFileSync(CA_FILE);
    const text = await new Promise<string>((resolve, reject) => {
      const req = request(suite.standin.origin + path, { ca, headers: { Authorization: "Bearer " + token } }, (res) => {
        let data = "";
        res.setEncoding("utf8");
        res.on("data", (c: string) => (data += c));
        res.on("end", () => resolve(data));
      });
      req.on("error", reject);
      req.end();
    });
    return (JSON.parse(text) as { data: T }).data;
  }
  const hostName = async (lobbyId: number) =>
    (await api<LobbyFacts>(`/api/app/lobbies/${lobbyId}`, LAN_HOST)).host.displayName;

  interface OpenOptions {
    /** null: a plain browser signed in through the browser session */
    lan?: FakeLanConfig | null;
    viewport?: { width: number; height: number };
    beforeLoad?: (p: Page) => Promise<unknown>;
  }

  /** Signs the user in, opens the lobby list and then the lobby of the given host. */
  async function openLobby(userId: number, lobbyId: number, { lan = {}, beforeLoad, viewport }: OpenOptions = {}) {
    await suite.standin.control("reset");
    const host = await hostName(lobbyId);
    const { token } = (await suite.standin.control("token", { userId })) as { token: string };
    const page = await suite.browser.newPage({
      viewport: viewport ?? { width: 1320, height: 900 },
      permissions: ["clipboard-read", "clipboard-write"],
    });
    if (lan === null) {
      await page.addInitScript((t) => sessionStorage.setItem("varkolin:dev-session", t), token);
    } else {
      await installFakeShell(page, { token, lan });
    }
    await beforeLoad?.(page);
    await page.goto(suite.pages.url + "/index.html");
    await page.getByRole("link", { name: "لابی " + host }).click();
    const screen = page.locator('[data-screen="lobby"]');
    await screen.getByRole("heading", { name: "لابی " + host }).waitFor();
    return { page, screen };
  }

  const shot = async (page: Page, name: string) => {
    await page.evaluate(() => document.fonts.ready);
    await page.waitForTimeout(300);
    await keepSettledScreen(page, name);
  };

  const toast = (page: Page, text: string) => page.getByRole("status").getByText(text, { exact: true });

  it("lets the host of a standard lobby accept, reject and kick, with the seats following", async () => {
    const { page, screen } = await openLobby(STANDARD_HOST, STANDARD_LOBBY);
    const room = await api<RoomFacts>(`/api/posts/${STANDARD_LOBBY}/detail`, STANDARD_HOST);
    // the LAN lobby's host asks to join too, but may not be accepted while hosting another lobby
    const busyElsewhere = await hostName(LAN_LOBBY);
    const first = room.pending.find((p) => p.displayName !== busyElsewhere)!;
    const second = room.pending.find((p) => p !== first)!;
    const [kept] = room.accepted;
    const seatOf = (p: string) => "POS " + p.slice(3);
    const seats = screen.getByRole("list", { name: "جایگاههای لابی" });
    const seat = (pos: string) => seats.getByRole("listitem", { name: pos });
    await seat(seatOf(kept.position)).getByText(kept.displayName).waitFor();
    await seat("POS 3").getByText("میزبان").waitFor();
    const requests = screen.getByRole("region", { name: "درخواستهای جوین" });
    await requests.getByText("برای کری").waitFor();
    await seat(seatOf(first.position)).getByText("۱ درخواست").waitFor();
    await shot(page, "room-standard.png");

    await requests.getByRole("button", { name: "قبول " + first.displayName }).click();
    await toast(page, "قبولش کردی.").waitFor();
    await seat(seatOf(first.position)).getByText(first.displayName).waitFor();

    await requests.getByRole("button", { name: "رد " + second.displayName }).click();
    await toast(page, "درخواست رد شد.").waitFor();
    await requests.getByText("هنوز کسی درخواست نداده. دوستات رو از پنل کناری دعوت کن.").waitFor();

    await seat(seatOf(kept.position)).getByRole("button", { name: "حذف از پارتی" }).click();
    await toast(page, "از پارتی حذف شد.").waitFor();
    await expect.poll(() => seat(seatOf(kept.position)).getByText(kept.displayName).count()).toBe(0);
    await page.close();
  });

  it("lets the LAN host get ready, move a player and kick one, and a waiting player see the party bar", async () => {
    const { page, screen } = await openLobby(LAN_HOST, LAN_LOBBY);
    const room = screen.getByRole("region", { name: "لابی LAN" });
    const place = (team: string, pos: string) => room.getByLabel(team).getByRole("button", { name: pos });
    const lanRoom = await api<RoomFacts>(`/api/posts/${LAN_LOBBY}/detail`, LAN_HOST);
    const [member] = lanRoom.accepted;

    await room.getByRole("button", { name: "آمادهام" }).click();
    await room.getByRole("button", { name: "آمادهای (لغو)" }).waitFor();

    // selecting a seat and pressing it again only clears the selection
    const from = place("رادیانت", "POS " + member.position.slice(3));
    await from.click();
    await room.getByText("حالا جای جدیدش رو بزن؛ اگه پر باشه جای دو نفر عوض میشه.").waitFor();
    await from.click();
    await room.getByText("برای جابهجایی، اول روی یه بازیکن بزن و بعد روی جای جدیدش.").waitFor();
    await from.click();
    await place("دایر", "POS 1").getByText("انتقال به اینجا").waitFor();
    await place("دایر", "POS 1").click();
    await place("دایر", "POS 1").getByText(member.displayName).waitFor();
    const moves = (await suite.standin.control("requests", undefined, "GET")) as Array<{
      method: string;
      path: string;
    }>;
    expect(moves.filter((r) => r.method === "POST" && r.path === `/api/posts/${LAN_LOBBY}/lan`)).toHaveLength(2);

    await room.getByRole("button", { name: "حذف " + member.displayName }).click();
    await toast(page, "از پارتی حذف شد.").waitFor();
    await expect.poll(() => room.getByText(member.displayName).count()).toBe(0);
    await page.close();

    // a player whose request waits sees it under every screen
    const waiting = await openLobby(56, LAN_LOBBY);
    const bar = waiting.page.getByLabel("پارتی", { exact: true });
    await bar.getByText("منتظر جواب " + (await hostName(LAN_LOBBY)) + "…").waitFor();
    await waiting.screen.getByText("منتظر جواب میزبان").first().waitFor();
    await waiting.screen.getByRole("button", { name: "پس گرفتن", exact: true }).click();
    await toast(waiting.page, "درخواستت رو پس گرفتی.").waitFor();
    await bar.waitFor({ state: "detached" });
    await waiting.page.close();
  });

  it("sends chat messages, polls for new ones and shows the group link as a card", async () => {
    const { page, screen } = await openLobby(STANDARD_HOST, STANDARD_LOBBY, { beforeLoad: (p) => p.clock.install() });
    const chat = screen.getByRole("region", { name: "چت لابی" });
    await chat.getByText("یه کری خوب میخوایم، بقیه اوکیه.").waitFor();
    // the room opens at its top and stays there while messages arrive: only the chat's list scrolls
    const roomScroll = () =>
      screen
        .locator(".overflow-y-auto")
        .first()
        .evaluate((el) => el.scrollTop);
    expect(await roomScroll()).toBe(0);
    await suite.standin.control("lobbies/102/messages", { userId: 58, body: "کی میاد؟" });
    await page.clock.runFor(4_100);
    await chat.getByText("کی میاد؟").waitFor();
    expect(await roomScroll()).toBe(0);
    await chat.getByRole("button", { name: "جوین گروه استیم" }).waitFor();

    const field = chat.getByPlaceholder("به همتیمیهات پیام بده…");
    const send = chat.getByRole("button", { name: "فرستادن" });
    expect(await send.isDisabled()).toBe(true);
    await field.fill("  سلام تیم <b>!</b>  ");
    await send.click();
    await chat.getByText("سلام تیم <b>!</b>", { exact: true }).waitFor();
    expect(await field.inputValue()).toBe("");

    await suite.standin.control("lobbies/102/messages", { userId: 58, body: "منم اومدم" });
    await page.clock.runFor(4_100);
    await chat.getByText("منم اومدم").waitFor();

    // a message in Latin letters reads left to right
    await field.fill("ara 9 shab? man hastam");
    await send.click();
    const latin = chat.getByText("ara 9 shab? man hastam", { exact: true });
    await latin.waitFor();
    expect(await latin.evaluate((el) => getComputedStyle(el).direction)).toBe("ltr");
    await suite.standin.control("lobbies/102/messages", { userId: 58, body: "ok 9" });
    await page.clock.runFor(4_100);
    await chat.getByText("ok 9", { exact: true }).waitFor();
    await chat.scrollIntoViewIfNeeded();
    await shot(page, "room-chat-latin.png");
    await page.close();
  });

  it("keeps the players' names readable at the smallest window the client allows", async () => {
    const { page, screen } = await openLobby(LAN_HOST, LAN_LOBBY, { viewport: SMALLEST_WINDOW });
    await suite.standin.control("lobbies/101/messages", { userId: LAN_MEMBER, body: "salam, host kie?" });
    const names = screen.getByRole("region", { name: "لابی LAN" }).locator("[data-seat] span[dir=auto]");
    await names.first().waitFor();
    // every name shows at least a few letters: its box is wide enough, or the whole name fits
    const widths = await names.evaluateAll((els) =>
      els.map((e) => ({ shown: e.clientWidth, whole: e.scrollWidth, text: e.textContent })),
    );
    expect(widths.length).toBeGreaterThan(1);
    for (const w of widths) expect(Math.min(w.whole, 64), w.text ?? "").toBeLessThanOrEqual(w.shown);
    await shot(page, "room-lan-small-window.png");
    const chat = screen.getByRole("region", { name: "چت لابی" });
    await chat.getByText("salam, host kie?").waitFor();
    await chat.scrollIntoViewIfNeeded();
    await shot(page, "room-chat-small-window.png");
    await page.close();
  });

  it("opens the TeamSpeak channel and copies its details, saying so only when the copy worked", async () => {
    const { page, screen } = await openLobby(LAN_HOST, LAN_LOBBY);
    await screen.getByRole("button", { name: "ورود به ویس تیماسپیک" }).click();
    await screen.getByText("تیماسپیک باز نشد؟").waitFor();
    const [[, { url }]] = await shellCalls(page, "plugin:opener|open_url");
    expect(String(url)).toMatch(/^ts3server:\/\//);
    await screen.getByRole("button", { name: "کپی آدرس سرور" }).click();
    await toast(page, "کپی شد.").waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toMatch(/:\d+$/);
    await page.close();

    // a page whose clipboard and copy command both refuse
    const broken = await openLobby(LAN_HOST, LAN_LOBBY, {
      beforeLoad: (p) =>
        p.addInitScript(() => {
          Object.defineProperty(navigator, "clipboard", {
            value: { writeText: () => Promise.reject(new Error("denied")) },
          });
          document.execCommand = () => false;
        }),
    });
    await broken.screen.getByRole("button", { name: "کپی رمز شبکه" }).click();
    await toast(broken.page, "کپی نشد؛ دستی انتخابش کن.").waitFor();
    expect(await toast(broken.page, "کپی شد.").count()).toBe(0);
    await broken.page.close();
  });

  it("connects a member to the lobby's network with one click and disconnects", async () => {
    const { page, screen } = await openLobby(LAN_MEMBER, LAN_LOBBY);
    const me = (await api<RoomFacts>(`/api/posts/${LAN_LOBBY}/detail`, LAN_MEMBER)).accepted[0].displayName;
    const mySeat = screen.locator("[data-seat]").filter({ hasText: me });
    const panel = screen.getByRole("region", { name: "شبکهٔ وارکولین" });
    await panel.getByText("بدون PacketRaft: یه کلیک و توی شبکهٔ این لابیای.").waitFor();
    // nobody is on the network yet: the host is not connected, and neither is the member
    await panel.getByText("۰ از ۲ نفر وصلن").waitFor();
    await mySeat.getByText("وصل نیست").waitFor();
    await panel.getByRole("button", { name: "وصل شو به شبکهٔ لابی" }).click();
    await panel.getByText("وصلی").waitFor();
    await panel.getByText("مستقیم").waitFor();
    // the LAN service joined the relay and told it its round trip: the room's next reload shows the member on the
    // network with that ping
    await panel.getByText("۱ از ۲ نفر وصلن").waitFor({ timeout: 30_000 });
    expect(await mySeat.getByTitle("پینگ").textContent()).toBe("۲۴ms");
    expect(await mySeat.getByText("وصل نیست").count()).toBe(0);

    const [[, { request }]] = await shellCalls(page, "lan_request").then((c) =>
      c.filter(([, a]) => (a.request as { cmd: string }).cmd === "connect"),
    );
    const connect = request as Record<string, unknown>;
    expect(Object.keys(connect)).toEqual(["cmd", "lobbyId", "address", "ticket", "lobbyKey", "relay"]);
    expect(connect).toMatchObject({ cmd: "connect", lobbyId: 101 });
    expect(String(connect.ticket).startsWith("v1.")).toBe(true);
    expect(Buffer.from(String(connect.lobbyKey), "base64")).toHaveLength(32);
    expect(await panel.getByTestId("lan-address").textContent()).toBe(connect.address);
    // the secrets went to the shell only
    const kept = await page.evaluate(
      () => document.body.innerText + JSON.stringify(localStorage) + JSON.stringify(sessionStorage),
    );
    expect(kept).not.toContain(String(connect.ticket));
    expect(kept).not.toContain(String(connect.lobbyKey));
    await shot(page, "room-lan-connected.png");

    await panel.getByRole("button", { name: "وقتی میزبان بازی رو ساخت، توی کنسول دوتا بزن" }).click();
    await toast(page, "کپی شد.").waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe("connect 10.77.0.1");

    await panel.getByRole("button", { name: "قطع اتصال" }).click();
    await panel.getByRole("button", { name: "وصل شو به شبکهٔ لابی" }).waitFor();
    const cmds = (await shellCalls(page, "lan_request")).map(([, a]) => (a.request as { cmd: string }).cmd);
    expect(cmds.at(-1)).toBe("disconnect");
    // it left the relay too: the member is off the network again
    await panel.getByText("۰ از ۲ نفر وصلن").waitFor({ timeout: 30_000 });
    await mySeat.getByText("وصل نیست").waitFor();
    await page.close();
  });

  it("shows each phase of the panel: install, connecting, connected, reconnecting, the other route", async () => {
    const setup = {
      supported: true,
      installed: false,
      running: false,
      bundledVersion: "0.2.0",
      installedVersion: null,
      needsUpdate: false,
    };
    const { page, screen } = await openLobby(LAN_MEMBER, LAN_LOBBY, { lan: { setup, hold: ["install", "connect"] } });
    const panel = screen.getByRole("region", { name: "شبکهٔ وارکولین" });
    await panel
      .getByText(
        "بار اول سیستم یه بار رمزت رو میخواد تا کارت شبکهٔ مجازی نصب بشه. به خود دوتا و استیم هیچ دستی زده نمیشه.",
      )
      .waitFor();
    await panel.getByRole("button", { name: "نصب و وصل شدن" }).click();
    await panel
      .getByText("سیستم داره رمزت رو میخواد؛ توی پنجرهای که باز شد رمز کاربرت رو وارد کن. فقط همین یه بار لازمه.")
      .waitFor();
    await releaseLan(page, "install");
    await panel.getByText("در حال وصل شدن… بار اول چند ثانیه طول میکشه.").waitFor();
    await releaseLan(page, "connect");
    await panel.getByText("وصلی").waitFor();

    await setLanStatus(page, { state: "reconnecting", transport: "ws", rttMs: null });
    await panel.getByText("اتصال لحظهای قطع شد؛ داره دوباره وصل میشه…").waitFor({ timeout: 30_000 });
    await setLanStatus(page, { state: "connected", transport: "ws", rttMs: 140 });
    await panel.getByText("مسیر جایگزین").waitFor({ timeout: 30_000 });
    expect(await panel.getByTitle("پینگ").textContent()).toBe("۱۴۰ms");
    expect((await shellCalls(page)).map(([c]) => c).filter((c) => c === "lan_setup" || c === "lan_install")).toEqual([
      "lan_setup",
      "lan_setup",
      "lan_install",
      "lan_setup",
    ]);
    await page.close();
  });

  it("shows the reason of a refused connection and counts the tries again that meet it", async () => {
    const { page, screen } = await openLobby(LAN_MEMBER, LAN_LOBBY, {
      lan: { connectError: "unreachable: relay silent" },
    });
    const panel = screen.getByRole("region", { name: "شبکهٔ وارکولین" });
    await panel.getByRole("button", { name: "وصل شو به شبکهٔ لابی" }).click();
    await panel
      .getByRole("alert")
      .getByText("به شبکهٔ وارکولین نرسیدیم؛ اینترنتت رو چک کن و دوباره امتحان کن.")
      .waitFor();
    await panel.scrollIntoViewIfNeeded();
    await shot(page, "room-lan-panel-error.png");
    // a try again that meets the same cause says so: the panel does not look as if nothing happened
    expect(await panel.getByTestId("lan-same-failures").count()).toBe(0);
    for (const tries of ["۲", "۳"]) {
      await panel.getByRole("button", { name: "دوباره امتحان کن" }).click();
      await panel.getByRole("alert").getByText(`دوباره امتحان شد و باز همین شد (${tries} بار پشت سر هم).`).waitFor();
    }
    await page.close();
  });

  it("says in Persian which program is missing when the install cannot start, with the system's text apart", async () => {
    const setup = {
      supported: true,
      installed: false,
      running: false,
      bundledVersion: "0.2.0",
      installedVersion: null,
      needsUpdate: false,
    };
    const osError = "No such file or directory (os error 2)";
    const { page, screen } = await openLobby(LAN_MEMBER, LAN_LOBBY, {
      lan: { setup, installFails: "نصب شروع نشد: " + osError },
    });
    const panel = screen.getByRole("region", { name: "شبکهٔ وارکولین" });
    await panel.getByRole("button", { name: "نصب و وصل شدن" }).click();
    const alert = panel.getByRole("alert");
    await alert.getByText(/^برنامهٔ pkexec .* روی این کامپیوتر نیست\./).waitFor();
    const detail = alert.getByTestId("lan-error-detail");
    expect(await detail.textContent()).toBe(osError);
    expect(await detail.evaluate((el) => [getComputedStyle(el).direction, getComputedStyle(el).userSelect])).toEqual([
      "ltr",
      "text",
    ]);
    await panel.scrollIntoViewIfNeeded();
    await shot(page, "room-lan-missing-program.png");
    await page.close();
  });

  it("in a plain browser shows the desktop-only note and asks for no ticket", async () => {
    const { page, screen } = await openLobby(LAN_MEMBER, LAN_LOBBY, { lan: null });
    const panel = screen.getByRole("region", { name: "شبکهٔ وارکولین" });
    await panel.getByText("این بخش فقط توی اپ وارکولین کار میکنه.").waitFor();
    expect(await panel.getByRole("button").count()).toBe(0);
    const log = (await suite.standin.control("requests", undefined, "GET")) as Array<{ path?: string; url?: string }>;
    expect(JSON.stringify(log)).not.toContain("/lan/ticket");
    await page.close();
  });
});
