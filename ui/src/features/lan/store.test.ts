// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  FAILURE_INSTALL_NOT_STARTED,
  FAILURE_NO_PKEXEC,
  FAILURE_NO_SYSTEMCTL,
  FAILURE_PROMPT_REFUSED,
  FAILURE_SEE_LOG,
  FAILURE_START,
  lanErrorText,
  lanFailure,
  lanReasonText,
  MAX_TIMER_MS,
  refreshDelayMs,
} from "./texts";
import { deferred, FakeShell, okReply, status, TICKET, ticketFail, ticketOk } from "./testing";

type StoreModule = typeof import("./store");

let shell: FakeShell;
let lan: StoreModule["useLanStore"];

async function load(inShell = true) {
  vi.resetModules();
  shell = new FakeShell();
  if (inShell) shell.install();
  else delete window.__VARKOLIN__;
  lan = (await import("./store")).useLanStore;
}

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(async () => {
  vi.useFakeTimers();
  await load();
});

afterEach(async () => {
  await lan.getState().disconnect();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete window.__VARKOLIN__;
  localStorage.clear();
  sessionStorage.clear();
});

describe("texts", () => {
  it.each([
    ["revoked", "دیگه توی این لابی نیستی؛ اتصال شبکه قطع شد."],
    ["closed", "شبکهٔ وارکولین فعلاً خاموش شد. با برنامهٔ LAN خودت (مثل PacketRaft) و اطلاعات شبکهٔ لابی ادامه بده."],
    ["expired", "اعتبار اتصال تموم شد؛ دوباره «وصل شو» رو بزن."],
    [
      "adapter: tun open failed",
      "کارت شبکهٔ مجازی ساخته نشد. اپ رو ببند و دوباره باز کن؛ اگه درست نشد به پشتیبانی خبر بده.",
    ],
    ["unreachable: no answer", "به شبکهٔ وارکولین نرسیدیم؛ اینترنتت رو چک کن و دوباره امتحان کن."],
    ["bad_ticket", "شبکه اتصال رو قبول نکرد؛ دوباره امتحان کن."],
    [null, "شبکه اتصال رو قبول نکرد؛ دوباره امتحان کن."],
  ])("reason %s", (reason, text) => {
    expect(lanReasonText(reason)).toBe(text);
  });

  it.each([
    ["cancelled", "بدون اجازهٔ سیستم نمیشه شبکه رو نصب کرد. دوباره بزن و توی پنجرهٔ سیستم رمز کاربرت رو وارد کن."],
    [new Error("not_installed"), "شبکهٔ وارکولین روی این کامپیوتر نصب نیست؛ دوباره «وصل شو» رو بزن."],
    [new Error("لابی پیدا نشد"), "لابی پیدا نشد"],
    ["", "یه مشکلی پیش اومد."],
    [{ odd: true }, "یه مشکلی پیش اومد."],
  ])("failure %o", (failure, text) => {
    expect(lanErrorText(failure)).toBe(text);
  });

  // the desktop program's failed install and start steps: a sentence that says what is wrong and what to do, and
  // the system's own text apart
  it.each([
    [
      "نصب شروع نشد: No such file or directory (os error 2)",
      FAILURE_NO_PKEXEC,
      "No such file or directory (os error 2)",
    ],
    ["نصب شروع نشد: pkexec refused (exit 127)", FAILURE_PROMPT_REFUSED, "pkexec refused (exit 127)"],
    ["نصب شروع نشد: Permission denied (os error 13)", FAILURE_INSTALL_NOT_STARTED, "Permission denied (os error 13)"],
    [
      "سرویس LAN روشن نشد: No such file or directory (os error 2)",
      FAILURE_NO_SYSTEMCTL,
      "No such file or directory (os error 2)",
    ],
    [
      "سرویس LAN روشن نشد: Failed to start unit (systemctl exit 5)",
      FAILURE_START,
      "Failed to start unit (systemctl exit 5)",
    ],
    [
      "نصب سرویس LAN ناموفق بود (جزئیات: /var/log/varkolin/lan.log).",
      "نصب سرویس LAN ناموفق بود." + FAILURE_SEE_LOG,
      "/var/log/varkolin/lan.log",
    ],
    ["لابی پیدا نشد", "لابی پیدا نشد", null],
  ])("a failed step %j", (failure, error, errorDetail) => {
    expect(lanFailure(new Error(failure))).toEqual({ error, errorDetail });
  });

  it.each([
    [600, 600_000],
    [0.5, 500],
    [undefined, 30_000],
    [null, 30_000],
    [0, 30_000],
    [-5, 30_000],
    [Number.NaN, 30_000],
    [Number.POSITIVE_INFINITY, 30_000],
    ["600", 30_000],
    [1e12, MAX_TIMER_MS],
  ])("refreshIn %s waits %d ms", (refreshIn, ms) => {
    expect(refreshDelayMs(refreshIn)).toBe(ms);
  });
});

describe("connect", () => {
  it("connects with the ticket's fields in order and shows state, address, route and round trip", async () => {
    await lan.getState().connect(101);
    expect(shell.commands()).toEqual(["lan_setup", "lan_request:connect"]);
    const [, args] = shell.calls.find(([c]) => c === "lan_request")!;
    const request = args.request as Record<string, unknown>;
    expect(Object.keys(request)).toEqual(["cmd", "lobbyId", "address", "ticket", "lobbyKey", "relay"]);
    const { address, ticket, lobbyKey, relay } = TICKET;
    expect(request).toEqual({ cmd: "connect", lobbyId: 101, address, ticket, lobbyKey, relay });
    expect(lan.getState()).toMatchObject({
      phase: "connected",
      lobbyId: 101,
      address: "10.77.0.5",
      hostAddress: "10.77.0.1",
      transport: "udp",
      rttMs: 31,
      error: null,
    });
  });

  it("never keeps the ticket or the lobby key in the store or the browser storage", async () => {
    await lan.getState().connect(101);
    const kept =
      JSON.stringify(lan.getState()) + JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage });
    expect(kept).not.toContain(TICKET.ticket);
    expect(kept).not.toContain(TICKET.lobbyKey);
  });

  it.each([
    ["not installed", { installed: false, needsUpdate: false }],
    ["outdated", { installed: true, needsUpdate: true }],
    ["unreadable setup", null],
  ])("installs first when the service is %s", async (_, setup) => {
    shell.setup = setup && {
      supported: true,
      running: false,
      bundledVersion: "0.2.0",
      installedVersion: null,
      ...setup,
    };
    const install = deferred();
    shell.handlers.lan_install = () => install.promise;
    const done = lan.getState().connect(101);
    await settle();
    expect(lan.getState().phase).toBe("installing");
    install.resolve(null);
    await done;
    expect(shell.commands()).toEqual(["lan_setup", "lan_install", "lan_setup", "lan_request:connect"]);
    expect(lan.getState().phase).toBe("connected");
  });

  it("shows connecting until the service answers", async () => {
    const answer = deferred();
    shell.lan.connect = () => answer.promise;
    const done = lan.getState().connect(101);
    await settle();
    expect(lan.getState().phase).toBe("connecting");
    answer.resolve(okReply(status("reconnecting", { address: "10.77.0.5", transport: "ws" })));
    await done;
    expect(lan.getState()).toMatchObject({ phase: "reconnecting", transport: "ws", rttMs: null });
  });

  it.each<[string, (s: FakeShell) => void, string]>([
    [
      "the user declines the password prompt",
      (s) => {
        s.setup = {
          supported: true,
          installed: false,
          running: false,
          bundledVersion: "0.2.0",
          installedVersion: null,
          needsUpdate: false,
        };
        s.handlers.lan_install = () => Promise.reject("cancelled");
      },
      "بدون اجازهٔ سیستم نمیشه شبکه رو نصب کرد. دوباره بزن و توی پنجرهٔ سیستم رمز کاربرت رو وارد کن.",
    ],
    [
      "the service is not installed",
      (s) => (s.lan.connect = () => Promise.reject("not_installed")),
      "شبکهٔ وارکولین روی این کامپیوتر نصب نیست؛ دوباره «وصل شو» رو بزن.",
    ],
    [
      "the web service refuses the ticket",
      (s) => (s.ticket = () => ticketFail(403, "عضو این لابی نیستی.")),
      "عضو این لابی نیستی.",
    ],
    [
      "the LAN service refuses the request",
      (s) =>
        (s.lan.connect = () => ({ ok: false, error: "connect: ticket: must begin with v1.", status: status("idle") })),
      "connect: ticket: must begin with v1.",
    ],
    [
      "another user of this computer holds the network",
      (s) =>
        (s.lan.connect = () => ({
          ok: false,
          error: "the lobby connection belongs to another user",
          status: status("reconnecting"),
        })),
      "شبکهٔ وارکولین الان دست یه کاربر دیگهٔ همین کامپیوتره؛ کمی بعد دوباره امتحان کن.",
    ],
    [
      "a reply without a text",
      (s) => (s.lan.connect = () => ({ ok: false, status: status("idle") })),
      "سرویس LAN خطا داد.",
    ],
    ["a reply that is not an object", (s) => (s.lan.connect = () => null), "سرویس LAN خطا داد."],
    ["a reply without a status", (s) => (s.lan.connect = () => ({ ok: true })), "سرویس LAN خطا داد."],
    [
      "an unknown state",
      (s) => (s.lan.connect = () => okReply({ ...status("idle"), state: "weird" as "idle" })),
      "سرویس LAN خطا داد.",
    ],
    [
      "a round trip that is text",
      (s) => (s.lan.connect = () => okReply({ ...status("connected"), rttMs: "12" as unknown as number })),
      "سرویس LAN خطا داد.",
    ],
    [
      "a ticket answer without a key",
      (s) => (s.ticket = () => ticketOk({ ...TICKET, lobbyKey: undefined })),
      "یه مشکلی پیش اومد.",
    ],
  ])("ends in error with its text when %s", async (_, arrange, text) => {
    arrange(shell);
    await lan.getState().connect(101);
    expect(lan.getState()).toMatchObject({ phase: "error", error: text });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(shell.lanRequests().filter((c) => c === "status")).toEqual([]);
  });

  it("shows the reason of a connect answer in state error and starts no timer", async () => {
    shell.lan.connect = () => okReply(status("error", { error: "unreachable: relay silent" }));
    await lan.getState().connect(101);
    expect(lan.getState()).toMatchObject({
      phase: "error",
      error: "به شبکهٔ وارکولین نرسیدیم؛ اینترنتت رو چک کن و دوباره امتحان کن.",
    });
    await vi.advanceTimersByTimeAsync(700_000);
    expect(shell.lanRequests()).toEqual(["connect"]);
    expect(shell.ticketCalls).toEqual(["101"]);
  });

  it("counts the tries in a row that met the same cause, and starts again with another cause or a connection", async () => {
    const reasons = ["unreachable: relay silent", "unreachable: relay silent", "closed", "closed"];
    const counts: number[] = [];
    for (const reason of reasons) {
      shell.lan.connect = () => okReply(status("error", { error: reason }));
      await lan.getState().connect(101);
      counts.push(lan.getState().sameFailures);
    }
    expect(counts).toEqual([1, 2, 1, 2]);
    shell.lan.connect = () => okReply(status("connected"));
    await lan.getState().connect(101);
    expect(lan.getState()).toMatchObject({ phase: "connected", sameFailures: 0 });
  });

  it("outside the desktop shell says so and calls nothing", async () => {
    await load(false);
    const fetchSpy = vi.fn();
    vi.stubGlobal("fetch", fetchSpy);
    await lan.getState().connect(101);
    expect(lan.getState()).toMatchObject({
      phase: "error",
      lobbyId: 101,
      error: "شبکهٔ وارکولین فقط توی اپ لینوکس کار میکنه.",
    });
    expect(fetchSpy).not.toHaveBeenCalled();
    expect(await lan.getState().checkSetup()).toBeNull();
  });
});

describe("while connected", () => {
  beforeEach(async () => {
    shell.ticket = () => ticketOk({ ...TICKET, refreshIn: 10 });
    await lan.getState().connect(101);
  });

  it("asks for the status every 3 s and applies it; a null address keeps the one shown", async () => {
    shell.lan.status = () => okReply(status("reconnecting", { address: null, transport: "ws" }));
    await vi.advanceTimersByTimeAsync(2_999);
    expect(shell.lanRequests()).toEqual(["connect"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(shell.lanRequests()).toEqual(["connect", "status"]);
    expect(lan.getState()).toMatchObject({ phase: "reconnecting", address: "10.77.0.5", transport: "ws", rttMs: null });
    await vi.advanceTimersByTimeAsync(3_000);
    expect(shell.lanRequests()).toEqual(["connect", "status", "status"]);
  });

  it("ignores failed and malformed polls", async () => {
    shell.lan.status = () => Promise.reject("سرویس LAN جواب نداد.");
    await vi.advanceTimersByTimeAsync(3_000);
    shell.lan.status = () => ({ ok: true, status: { state: "connected", transport: "carrier-pigeon" } });
    await vi.advanceTimersByTimeAsync(3_000);
    expect(lan.getState()).toMatchObject({ phase: "connected", transport: "udp", rttMs: 31, error: null });
  });

  it("stops polling once a poll reports an error, and shows its reason", async () => {
    shell.lan.status = () => okReply(status("error", { error: "revoked" }));
    await vi.advanceTimersByTimeAsync(3_000);
    expect(lan.getState()).toMatchObject({ phase: "error", error: "دیگه توی این لابی نیستی؛ اتصال شبکه قطع شد." });
    await vi.advanceTimersByTimeAsync(30_000);
    expect(shell.lanRequests()).toEqual(["connect", "status"]);
  });

  it("renews the ticket after refreshIn seconds and then after the new ticket's refreshIn", async () => {
    const renewed = { ...TICKET, ticket: "v1.secret-ticket-two", refreshIn: 20 };
    shell.ticket = () => ticketOk(renewed);
    await vi.advanceTimersByTimeAsync(9_999);
    expect(shell.lanRequests()).not.toContain("refresh");
    await vi.advanceTimersByTimeAsync(1);
    const refreshes = () =>
      shell.calls.filter(([c, a]) => c === "lan_request" && (a.request as { cmd: string }).cmd === "refresh");
    expect(refreshes().map(([, a]) => a.request)).toEqual([{ cmd: "refresh", ticket: "v1.secret-ticket-two" }]);
    await vi.advanceTimersByTimeAsync(19_999);
    expect(refreshes()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(refreshes()).toHaveLength(2);
    expect(shell.ticketCalls).toEqual(["101", "101", "101"]);
  });

  it.each<[string, (s: FakeShell) => void]>([
    ["no connection to the web service", (s) => (s.ticket = () => ticketFail(503, "down"))],
    [
      "a refused refresh",
      (s) => (s.lan.refresh = () => ({ ok: false, error: "refresh: bad ticket", status: status("connected") })),
    ],
    ["a malformed refresh reply", (s) => (s.lan.refresh = () => ({ ok: true, status: "connected" }))],
  ])("tries again in 30 s after %s and keeps the connection", async (_, arrange) => {
    arrange(shell);
    await vi.advanceTimersByTimeAsync(10_000);
    const tickets = shell.ticketCalls.length;
    await vi.advanceTimersByTimeAsync(29_999);
    expect(shell.ticketCalls).toHaveLength(tickets);
    await vi.advanceTimersByTimeAsync(1);
    expect(shell.ticketCalls).toHaveLength(tickets + 1);
    expect(lan.getState().phase).toBe("connected");
  });

  it.each([403, 404, 409])("ends the connection when the ticket is refused with %d", async (code) => {
    shell.ticket = () => ticketFail(code, "لابی بسته شده.");
    await vi.advanceTimersByTimeAsync(10_000);
    expect(lan.getState()).toMatchObject({ phase: "error", error: "لابی بسته شده.", lobbyId: 101 });
    expect(shell.lanRequests().at(-1)).toBe("disconnect");
    const sent = shell.calls.length;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(shell.calls).toHaveLength(sent);
  });

  it("disconnects: idle, the service told, lobby and addresses kept, timers stopped", async () => {
    await lan.getState().disconnect();
    expect(lan.getState()).toMatchObject({
      phase: "idle",
      transport: null,
      rttMs: null,
      error: null,
      lobbyId: 101,
      address: "10.77.0.5",
      hostAddress: "10.77.0.1",
    });
    expect(shell.lanRequests()).toEqual(["connect", "disconnect"]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(shell.lanRequests()).toEqual(["connect", "disconnect"]);
  });
});

describe("answers of an older step", () => {
  it("a connect whose ticket arrives after a disconnect sends nothing and changes nothing", async () => {
    const ticket = deferred<{ status: number; body: unknown }>();
    shell.ticket = () => ticket.promise;
    const done = lan.getState().connect(101);
    await settle();
    await lan.getState().disconnect();
    ticket.resolve(ticketOk());
    await done;
    expect(shell.lanRequests()).toEqual(["disconnect"]);
    expect(lan.getState()).toMatchObject({ phase: "idle", address: null });
  });

  it("the answer of a replaced connect is dropped and the newer one's timers stay", async () => {
    const first = deferred();
    shell.lan.connect = () => first.promise;
    const older = lan.getState().connect(101);
    await settle();
    shell.lan.connect = (r) => {
      shell.current = status("connected", { address: r.address as string, transport: "ws", rttMs: 80 });
      return okReply(shell.current);
    };
    shell.ticket = () => ticketOk({ ...TICKET, address: "10.77.0.9", refreshIn: 10 });
    await lan.getState().connect(102);
    first.resolve(okReply(status("error", { error: "closed" })));
    await older;
    expect(lan.getState()).toMatchObject({ phase: "connected", lobbyId: 102, address: "10.77.0.9", transport: "ws" });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(shell.lanRequests().filter((c) => c === "refresh")).toHaveLength(1);
  });

  it("a failure of a replaced connect shows nothing", async () => {
    const install = deferred();
    shell.setup = { ...(shell.setup as object), installed: false };
    shell.handlers.lan_install = () => install.promise;
    const older = lan.getState().connect(101);
    await settle();
    await lan.getState().disconnect();
    install.reject("cancelled");
    await older;
    expect(lan.getState()).toMatchObject({ phase: "idle", error: null });
  });

  it("a poll or a refresh answered after a disconnect changes nothing and schedules nothing", async () => {
    shell.ticket = () => ticketOk({ ...TICKET, refreshIn: 3 });
    await lan.getState().connect(101);
    const poll = deferred();
    const ticket = deferred<{ status: number; body: unknown }>();
    shell.lan.status = () => poll.promise;
    shell.ticket = () => ticket.promise;
    await vi.advanceTimersByTimeAsync(3_000);
    await lan.getState().disconnect();
    poll.resolve(okReply(status("connected", { rttMs: 5 })));
    ticket.resolve(ticketFail(500, "oops"));
    await settle();
    expect(lan.getState()).toMatchObject({ phase: "idle", rttMs: null });
    const sent = shell.commands().length;
    await vi.advanceTimersByTimeAsync(120_000);
    expect(shell.commands()).toHaveLength(sent);
    expect(shell.lanRequests()).not.toContain("refresh");
  });

  it("a refused ticket of an older connection does not end the newer one", async () => {
    shell.ticket = () => ticketOk({ ...TICKET, refreshIn: 3 });
    await lan.getState().connect(101);
    const ticket = deferred<{ status: number; body: unknown }>();
    shell.ticket = () => ticket.promise;
    await vi.advanceTimersByTimeAsync(3_000);
    shell.ticket = () => ticketOk();
    await lan.getState().connect(102);
    ticket.resolve(ticketFail(409, "لابی بسته شده."));
    await settle();
    expect(lan.getState()).toMatchObject({ phase: "connected", lobbyId: 102, error: null });
    expect(shell.lanRequests()).not.toContain("disconnect");
  });
});

describe("probe", () => {
  it("sends nothing without a relay, or twice within a minute unless forced", async () => {
    const { useDataStore } = await import("../../domains/store");
    const ping = (await import("../../domains/lobby/relayPing")).useRelayPingStore;
    await ping.getState().probe();
    expect(shell.calls).toEqual([]);
    useDataStore.setState({ lanRelay: { udp: { host: "relay.example", port: 3478 } } });
    await ping.getState().probe();
    await ping.getState().probe();
    expect(shell.commands()).toEqual(["lan_probe"]);
    expect(ping.getState().myPing).toBe(42);
    await ping.getState().probe(true);
    expect(shell.commands()).toEqual(["lan_probe", "lan_probe"]);
  });
});
