// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Answer = [number, unknown] | "offline";

/** A fake service: answers by path, in order; records every call. */
function fakeService(routes: Record<string, Answer[]>) {
  const calls: Array<{ path: string; init: RequestInit }> = [];
  const f = vi.fn(async (url: string, init: RequestInit) => {
    const path = new URL(url).pathname;
    calls.push({ path, init });
    const queue = routes[path];
    const next = queue && (queue.length > 1 ? queue.shift()! : queue[0]);
    if (!next) return new Response(JSON.stringify({ status: "error", message: "no route" }), { status: 404 });
    if (next === "offline") throw new TypeError("Failed to fetch");
    return new Response(JSON.stringify(next[1]), { status: next[0] });
  });
  vi.stubGlobal("fetch", f);
  return calls;
}

const ok = (data: unknown): Answer => [200, { status: "success", data }];
const fail = (status: number, message = "خطا"): Answer => [status, { status: "error", message }];
const user = {
  id: 7,
  displayName: "آرش",
  avatarUrl: null,
  rank: "LEGEND",
  mainPosition: null,
  onboardingStep: null,
  email: null,
  phone: null,
};

interface FakeShell {
  calls: Array<[string, unknown]>;
  token: string | null;
  failClear?: boolean;
}

async function load(shell?: FakeShell) {
  vi.resetModules();
  if (shell) {
    window.__VARKOLIN__ = {
      invoke: async (cmd, args) => {
        shell.calls.push([cmd, args]);
        if (cmd === "session_token_get") return shell.token;
        if (cmd === "session_token_set") shell.token = (args as { token: string }).token;
        if (cmd === "session_token_clear") {
          if (shell.failClear) throw "credential store locked";
          shell.token = null;
        }
        return null;
      },
      listen: () => () => {},
    };
  } else {
    delete window.__VARKOLIN__;
  }
  const auth = await import("./store");
  const api = await import("../../platform/api");
  const session = await import("./session");
  const toast = await import("../toast");
  auth.installUnauthorizedHandler();
  return { ...auth, ...api, ...session, toast };
}

beforeEach(() => {
  sessionStorage.clear();
  localStorage.clear();
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  delete window.__VARKOLIN__;
});

describe("bootstrap", () => {
  it("without a stored token is signed out and asks nothing", async () => {
    const m = await load({ calls: [], token: null });
    const calls = fakeService({});
    await m.useAuthStore.getState().bootstrap();
    expect(m.useAuthStore.getState().status).toBe("signedOut");
    expect(calls).toHaveLength(0);
  });

  it("signs in with the stored token", async () => {
    const shell = { calls: [], token: "T" };
    const m = await load(shell);
    const calls = fakeService({ "/api/auth/me": [ok(user)] });
    await m.useAuthStore.getState().bootstrap();
    expect(m.useAuthStore.getState()).toMatchObject({ status: "signedIn", user });
    expect((calls[0].init.headers as Record<string, string>).Authorization).toBe("Bearer T");
  });

  it("retries once after 4 s on 401 and then signs out without a message", async () => {
    vi.useFakeTimers();
    const shell: FakeShell = { calls: [], token: "T" };
    const m = await load(shell);
    const calls = fakeService({ "/api/auth/me": [fail(401), fail(401)] });
    const p = m.useAuthStore.getState().bootstrap();
    await vi.advanceTimersByTimeAsync(3_999);
    expect(calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    await p;
    expect(calls).toHaveLength(2);
    expect(m.useAuthStore.getState()).toMatchObject({ status: "signedOut", loginError: null });
    expect(shell.token).toBeNull();
  });

  it("a 401 followed by success signs in", async () => {
    vi.useFakeTimers();
    const m = await load({ calls: [], token: "T" });
    fakeService({ "/api/auth/me": [fail(404), ok(user)] });
    const p = m.useAuthStore.getState().bootstrap();
    await vi.advanceTimersByTimeAsync(4_000);
    await p;
    expect(m.useAuthStore.getState().status).toBe("signedIn");
  });

  it("403 signs out showing the reply's message", async () => {
    const m = await load({ calls: [], token: "T" });
    fakeService({ "/api/auth/me": [fail(403, "حسابت مسدود شده")] });
    await m.useAuthStore.getState().bootstrap();
    expect(m.useAuthStore.getState()).toMatchObject({ status: "signedOut", loginError: "حسابت مسدود شده" });
  });

  it.each([
    ["offline", "offline" as Answer],
    ["a server error", fail(502)],
  ])("%s leaves it offline with the token kept", async (_n, answer) => {
    const shell: FakeShell = { calls: [], token: "T" };
    const m = await load(shell);
    fakeService({ "/api/auth/me": [answer] });
    await m.useAuthStore.getState().bootstrap();
    expect(m.useAuthStore.getState().status).toBe("offline");
    expect(shell.token).toBe("T");
    expect(m.getApiToken()).toBe("T");
  });
});

describe("completeLogin", () => {
  function pending(state = "S") {
    sessionStorage.setItem(
      "varkolin:pending-login",
      JSON.stringify({ verifier: "V".repeat(64), state, at: Date.now() }),
    );
  }

  it("exchanges the code, stores the token, signs in and greets", async () => {
    const shell: FakeShell = { calls: [], token: null };
    const m = await load(shell);
    pending();
    m.useAuthStore.setState({ status: "signedOut", awaitingBrowser: true });
    fakeService({ "/api/app-auth/token": [ok({ token: "NEW" })], "/api/auth/me": [ok(user)] });
    await m.useAuthStore.getState().completeLogin("code", "S");
    expect(m.useAuthStore.getState()).toMatchObject({ status: "signedIn", awaitingBrowser: false, loginError: null });
    expect(shell.token).toBe("NEW");
    expect(m.getApiToken()).toBe("NEW");
    expect(m.toast.useToastStore.getState().toasts.map((t) => t.title)).toEqual(["خوش اومدی آرش"]);
  });

  it("a second completion of the same sign-in does not undo the first", async () => {
    const shell: FakeShell = { calls: [], token: null };
    const m = await load(shell);
    pending();
    m.useAuthStore.setState({ status: "signedOut" });
    const calls = fakeService({
      "/api/app-auth/token": [ok({ token: "NEW" }), fail(400, "کد مصرف شده")],
      "/api/auth/me": [ok(user)],
    });
    const s = m.useAuthStore.getState();
    await Promise.all([s.completeLogin("code", "S"), s.completeLogin("code", "S")]);
    // and once more after it finished, as a start URL handed over late
    await m.useAuthStore.getState().completeLogin("code", "S");
    expect(calls.filter((c) => c.path === "/api/app-auth/token")).toHaveLength(1);
    expect(m.useAuthStore.getState()).toMatchObject({ status: "signedIn", loginError: null });
    expect(m.getApiToken()).toBe("NEW");
    expect(shell.token).toBe("NEW");
  });

  it("a refused link shows its text, clears the bearer token and leaves awaitingBrowser", async () => {
    const m = await load({ calls: [], token: null });
    pending("S");
    m.useAuthStore.setState({ status: "signedOut", awaitingBrowser: true });
    const calls = fakeService({});
    await m.useAuthStore.getState().completeLogin("code", "OTHER");
    expect(m.useAuthStore.getState()).toMatchObject({
      status: "signedOut",
      awaitingBrowser: true,
      loginError: "این لینک ورود مال این درخواست نیست؛ دوباره «ورود با سایت» رو بزن.",
    });
    expect(calls).toHaveLength(0);
  });

  it.each(["loading", "offline"] as const)(
    "a refused link while %s keeps the stored session's bearer token",
    async (status) => {
      const m = await load({ calls: [], token: "T" });
      m.setApiToken("T");
      m.useAuthStore.setState({ status });
      fakeService({});
      await m.useAuthStore.getState().completeLogin("code", "S");
      expect(m.useAuthStore.getState().loginError).toBe("اول توی اپ «ورود با سایت» رو بزن.");
      expect(m.getApiToken()).toBe("T");
    },
  );

  it("a failure after the token was stored drops it as bearer but keeps it stored", async () => {
    const shell: FakeShell = { calls: [], token: null };
    const m = await load(shell);
    pending();
    m.useAuthStore.setState({ status: "signedOut" });
    fakeService({ "/api/app-auth/token": [ok({ token: "NEW" })], "/api/auth/me": ["offline"] });
    await m.useAuthStore.getState().completeLogin("code", "S");
    expect(m.useAuthStore.getState()).toMatchObject({
      status: "signedOut",
      loginError: "به سرور وارکولین وصل نشدیم؛ اینترنتت رو چک کن.",
    });
    expect(m.getApiToken()).toBeNull();
    expect(shell.token).toBe("NEW");
  });

  it("a token reply without a token string stores nothing", async () => {
    const shell: FakeShell = { calls: [], token: null };
    const m = await load(shell);
    pending();
    m.useAuthStore.setState({ status: "signedOut" });
    fakeService({ "/api/app-auth/token": [ok({ jwt: "x" })] });
    await m.useAuthStore.getState().completeLogin("code", "S");
    expect(shell.calls.some(([c]) => c === "session_token_set")).toBe(false);
    expect(m.useAuthStore.getState()).toMatchObject({ status: "signedOut", loginError: "ورود نشد؛ دوباره امتحان کن." });
    expect(m.getApiToken()).toBeNull();
  });
});

describe("session recheck and sign-out", () => {
  it("a burst of 401 replies while signed in starts one recheck that signs out", async () => {
    vi.useFakeTimers();
    const m = await load({ calls: [], token: "T" });
    m.setApiToken("T");
    m.useAuthStore.setState({ status: "signedIn", user });
    const calls = fakeService({ "/api/x": [fail(401)], "/api/auth/me": [fail(401)] });
    await Promise.all([1, 2, 3].map(() => m.apiRequest("/api/x").catch(() => {})));
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.filter((c) => c.path === "/api/auth/me")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(4_000);
    expect(calls.filter((c) => c.path === "/api/auth/me")).toHaveLength(2);
    expect(m.useAuthStore.getState()).toMatchObject({
      status: "signedOut",
      loginError: "نشستت تموم شده؛ دوباره وارد شو.",
    });
  });

  it("sign-out runs every reset hook even when clearing the stored token fails", async () => {
    const shell: FakeShell = { calls: [], token: "T", failClear: true };
    const m = await load(shell);
    m.setApiToken("T");
    m.useAuthStore.setState({ status: "signedIn", user, awaitingBrowser: true });
    const ran: string[] = [];
    m.addResetHook(() => ran.push("router"));
    m.addResetHook(() => {
      ran.push("data");
      throw new Error("boom");
    });
    m.addResetHook(() => ran.push("lan"));
    m.addResetHook(() => ran.push("shop"));
    await m.useAuthStore.getState().signOut();
    expect(ran).toEqual(["router", "data", "lan", "shop"]);
    expect(m.useAuthStore.getState()).toMatchObject({
      status: "signedOut",
      user: null,
      awaitingBrowser: false,
      loginError: null,
    });
    expect(m.getApiToken()).toBeNull();
  });

  it("refreshMe goes offline only when the service is unreachable", async () => {
    const m = await load({ calls: [], token: "T" });
    m.useAuthStore.setState({ status: "signedIn", user });
    fakeService({ "/api/auth/me": [fail(500), "offline"] });
    await m.useAuthStore.getState().refreshMe();
    expect(m.useAuthStore.getState().status).toBe("signedIn");
    await m.useAuthStore.getState().refreshMe();
    expect(m.useAuthStore.getState().status).toBe("offline");
  });
});

describe("token refresh timing", () => {
  const oldToken = "h." + Buffer.from(JSON.stringify({ iat: 1_000 })).toString("base64url") + ".s";
  const youngToken = () =>
    "h." + Buffer.from(JSON.stringify({ iat: Math.floor(Date.now() / 1000) })).toString("base64url") + ".s";

  it("refreshes an old token right after start-up, not a young one", async () => {
    for (const [token, want] of [
      [oldToken, 1],
      [youngToken(), 0],
    ] as const) {
      const m = await load({ calls: [], token });
      const calls = fakeService({ "/api/auth/me": [ok(user)], "/api/app-auth/refresh": [ok({ token: "NEW" })] });
      await m.useAuthStore.getState().bootstrap();
      await vi.waitFor(() => expect(calls.filter((c) => c.path === "/api/app-auth/refresh")).toHaveLength(want), {
        timeout: 30_000,
      });
      await new Promise((r) => setTimeout(r, 10));
      expect(calls.filter((c) => c.path === "/api/app-auth/refresh")).toHaveLength(want);
    }
  });

  it("checks every six hours and when the page is shown again, only while signed in", async () => {
    vi.useFakeTimers();
    const m = await load({ calls: [], token: oldToken });
    const calls = fakeService({ "/api/app-auth/refresh": [ok({ token: oldToken })] });
    const refreshes = () => calls.filter((c) => c.path === "/api/app-auth/refresh").length;
    const stop = m.installTokenRefresh();
    m.setApiToken(oldToken);
    m.useAuthStore.setState({ status: "signedIn", user });

    await vi.advanceTimersByTimeAsync(21_600_000 - 1);
    expect(refreshes()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(refreshes()).toBe(1);

    document.dispatchEvent(new Event("visibilitychange"));
    await vi.advanceTimersByTimeAsync(0);
    expect(refreshes()).toBe(2);

    m.useAuthStore.setState({ status: "offline" });
    document.dispatchEvent(new Event("visibilitychange"));
    await vi.advanceTimersByTimeAsync(21_600_000);
    expect(refreshes()).toBe(2);
    stop();
  });
});
