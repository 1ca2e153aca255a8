// @vitest-environment jsdom
import { createHash } from "node:crypto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getApiToken, setApiToken } from "../../platform/api";
import { serviceOrigin } from "../../platform/config";
import {
  beginBrowserLogin,
  clearSessionToken,
  DEV_SESSION_KEY,
  exchangeLoginCode,
  parseAuthLink,
  PENDING_LOGIN_KEY,
  pkceChallenge,
  readSessionToken,
  refreshTokenIfOld,
  storeSessionToken,
  TEXT_LOGIN_FAILED,
  TEXT_NO_PENDING_LOGIN,
  TEXT_OTHER_REQUEST,
  tokenIssuedAt,
} from "./session";

const b64url = (s: string) => Buffer.from(s).toString("base64url");
const tokenWith = (claims: object) => `${b64url('{"alg":"HS256"}')}.${b64url(JSON.stringify(claims))}.sig`;

function apiReplies(...bodies: Array<[number, unknown]>) {
  const f = vi.fn();
  for (const [status, body] of bodies) f.mockResolvedValueOnce(new Response(JSON.stringify(body), { status }));
  vi.stubGlobal("fetch", f);
  return f;
}

beforeEach(() => {
  sessionStorage.clear();
  localStorage.clear();
  setApiToken(null);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("browser sign-in", () => {
  it("computes the S256 challenge of the verifier", async () => {
    // the published PKCE example
    expect(await pkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")).toBe(
      "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM",
    );
  });

  it("stores a fresh pending login and opens the site page with its challenge and state", async () => {
    const open = vi.fn();
    vi.stubGlobal("open", open);
    await beginBrowserLogin();
    const first = JSON.parse(sessionStorage.getItem(PENDING_LOGIN_KEY)!);
    expect(first.verifier).toMatch(/^[A-Za-z0-9_-]{64}$/);
    expect(first.state).toMatch(/^[A-Za-z0-9_-]{24}$/);
    expect(Math.abs(first.at - Date.now())).toBeLessThan(5_000);
    const challenge = createHash("sha256").update(first.verifier).digest("base64url");
    expect(open).toHaveBeenCalledWith(
      `${serviceOrigin}/app-login?challenge=${challenge}&state=${first.state}`,
      "_blank",
      "noopener,noreferrer",
    );
    await beginBrowserLogin();
    const second = JSON.parse(sessionStorage.getItem(PENDING_LOGIN_KEY)!);
    expect(second.verifier).not.toBe(first.verifier);
    expect(second.state).not.toBe(first.state);
  });

  it.each([
    ["varkolin://auth?code=abc&state=xyz", { code: "abc", state: "xyz" }],
    ["varkolin://other/auth-done?code=abc&state=xyz", { code: "abc", state: "xyz" }],
    ["varkolin:///auth?code=abc&state=xyz", { code: "abc", state: "xyz" }],
    ["varkolin:auth?code=abc&state=xyz", { code: "abc", state: "xyz" }],
    ["varkolin://auth?code=abc", undefined],
    ["varkolin://auth?code=&state=xyz", undefined],
    ["varkolin://open?code=abc&state=xyz", undefined],
    ["https://auth?code=abc&state=xyz", undefined],
    ["not a url", undefined],
  ])("parseAuthLink(%s)", (url, want) => {
    expect(parseAuthLink(url)).toEqual(want);
  });

  function pending(state: string, at = Date.now(), verifier = "v".repeat(64)) {
    sessionStorage.setItem(PENDING_LOGIN_KEY, JSON.stringify({ verifier, state, at }));
  }

  it("exchanges a trimmed code with the verifier and removes the pending login", async () => {
    pending("s1");
    const f = apiReplies([200, { status: "success", data: { token: "T" } }]);
    await expect(exchangeLoginCode("  c0de \n", "s1")).resolves.toBe("T");
    const [url, init] = f.mock.calls[0];
    expect(url).toBe(serviceOrigin + "/api/app-auth/token");
    expect(JSON.parse(init.body)).toEqual({ code: "c0de", verifier: "v".repeat(64) });
    expect(sessionStorage.getItem(PENDING_LOGIN_KEY)).toBeNull();
  });

  it.each([
    ["no pending login", () => {}, "s1", TEXT_NO_PENDING_LOGIN],
    ["a pending login 15 minutes old", () => pending("s1", Date.now() - 900_000), "s1", TEXT_NO_PENDING_LOGIN],
    ["an unreadable pending login", () => sessionStorage.setItem(PENDING_LOGIN_KEY, "{"), "s1", TEXT_NO_PENDING_LOGIN],
    ["another request's state", () => pending("s1"), "s2", TEXT_OTHER_REQUEST],
  ])("refuses with %s before asking the service", async (_n, setup, state, text) => {
    setup();
    const f = apiReplies();
    await expect(exchangeLoginCode("c", state)).rejects.toMatchObject({ message: text });
    expect(f).not.toHaveBeenCalled();
  });

  it("keeps the pending login after a refused link and a failed exchange", async () => {
    pending("s1");
    await expect(exchangeLoginCode("c", "zz")).rejects.toMatchObject({ message: TEXT_OTHER_REQUEST });
    apiReplies([400, { status: "error", message: "کد نامعتبر" }], [200, { status: "success", data: { token: "T2" } }]);
    await expect(exchangeLoginCode("c", "s1")).rejects.toMatchObject({ message: "کد نامعتبر", status: 400 });
    await expect(exchangeLoginCode("c", "s1")).resolves.toBe("T2");
  });

  it.each([[{}], [{ token: 5 }], [{ token: "" }], [null]])("a reply %j without a token string fails", async (data) => {
    pending("s1");
    apiReplies([200, { status: "success", data }]);
    await expect(exchangeLoginCode("c", "s1")).rejects.toMatchObject({ message: TEXT_LOGIN_FAILED });
    expect(sessionStorage.getItem(PENDING_LOGIN_KEY)).not.toBeNull();
  });
});

describe("token storage in a plain browser", () => {
  it("keeps the development token out of persistent storage", async () => {
    await storeSessionToken("T");
    expect(localStorage.getItem(DEV_SESSION_KEY)).toBeNull();
    expect(await readSessionToken()).toBe("T");
    await clearSessionToken();
    expect(await readSessionToken()).toBeNull();
  });

  it("refuses to store an empty token", async () => {
    await expect(storeSessionToken("")).rejects.toThrow();
    expect(await readSessionToken()).toBeNull();
  });
});

describe("token refresh", () => {
  const now = Date.UTC(2026, 0, 10);
  it.each([
    ["iat in seconds", tokenWith({ iat: 1_700_000_000 }), 1_700_000_000_000],
    ["no iat", tokenWith({ sub: 1 }), 0],
    ["iat not a number", tokenWith({ iat: "1" }), 0],
    ["no middle part", "abc", 0],
    ["middle part not base64 JSON", "a.!!!.c", 0],
  ])("tokenIssuedAt with %s", (_n, token, want) => {
    expect(tokenIssuedAt(token)).toBe(want);
  });

  it("leaves a token younger than three days alone", async () => {
    const f = apiReplies();
    await refreshTokenIfOld(tokenWith({ iat: (now - 259_199_000) / 1000 }), now);
    expect(f).not.toHaveBeenCalled();
  });

  it("renews a token three days old or without iat, storing and using the new one", async () => {
    for (const old of [tokenWith({ iat: (now - 259_200_000) / 1000 }), tokenWith({})]) {
      setApiToken(old);
      const f = apiReplies([200, { status: "success", data: { token: "NEW" + old.length } }]);
      await refreshTokenIfOld(old, now);
      expect(f.mock.calls[0][0]).toBe(serviceOrigin + "/api/app-auth/refresh");
      expect(f.mock.calls[0][1].method).toBe("POST");
      expect(getApiToken()).toBe("NEW" + old.length);
      expect(await readSessionToken()).toBe("NEW" + old.length);
    }
  });

  it.each([
    ["a failure", [500, { status: "error" }]],
    ["a reply without a token", [200, { status: "success", data: { token: null } }]],
  ] as const)("keeps the old token after %s", async (_n, answer) => {
    await storeSessionToken("OLD");
    setApiToken("OLD");
    apiReplies(answer as [number, unknown]);
    await refreshTokenIfOld("OLD", now);
    expect(getApiToken()).toBe("OLD");
    expect(await readSessionToken()).toBe("OLD");
  });

  it("does not bring back a session signed out while the refresh ran", async () => {
    setApiToken("OLD");
    let answer!: (r: Response) => void;
    vi.stubGlobal(
      "fetch",
      vi.fn(() => new Promise<Response>((r) => (answer = r))),
    );
    const p = refreshTokenIfOld("OLD", now);
    setApiToken(null);
    answer(new Response(JSON.stringify({ status: "success", data: { token: "NEW" } })));
    await p;
    expect(getApiToken()).toBeNull();
    expect(await readSessionToken()).toBeNull();
  });
});
