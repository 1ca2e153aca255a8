import { afterEach, describe, expect, it, vi } from "vitest";
import {
  apiRequest,
  ApiError,
  mediaUrl,
  proxiedAvatarUrl,
  setApiToken,
  setUnauthorizedHandler,
  siteUrl,
  TEXT_GENERIC_FAILURE,
  TEXT_NO_ANSWER,
  TEXT_UNREACHABLE,
  API_TIMEOUT_MS,
  API_UPLOAD_TIMEOUT_MS,
} from "./api";
import { serviceOrigin } from "./config";

async function failure(p: Promise<unknown>): Promise<ApiError> {
  try {
    await p;
  } catch (e) {
    return e as ApiError;
  }
  throw new Error("expected a failure");
}

function reply(status: number, body: unknown) {
  const text = typeof body === "string" ? body : JSON.stringify(body);
  return vi.fn(async () => new Response(text, { status }));
}

/** A fetch that never answers and ends only when its signal aborts it. */
const hangingFetch = () =>
  vi.fn(
    (_u: string, init: RequestInit) =>
      new Promise((_r, reject) => {
        init.signal!.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
      }),
  );

afterEach(() => {
  vi.unstubAllGlobals();
  setApiToken(null);
  setUnauthorizedHandler(null);
});

describe("apiRequest envelope", () => {
  const cases: Array<
    [string, number, unknown, { data?: unknown; message?: string; status?: number; errData?: unknown }]
  > = [
    ["success gives data", 200, { status: "success", data: { a: 1 } }, { data: { a: 1 } }],
    ["success with null data", 200, { status: "success", data: null }, { data: null }],
    ["200 with error status fails", 200, { status: "error", message: "نه" }, { message: "نه", status: 200 }],
    ["missing status fails", 200, { data: 1 }, { message: TEXT_GENERIC_FAILURE, status: 200 }],
    ["error without message", 500, { status: "error" }, { message: TEXT_GENERIC_FAILURE, status: 500 }],
    ["error with empty message", 400, { status: "error", message: "" }, { message: TEXT_GENERIC_FAILURE, status: 400 }],
    ["not JSON", 502, "<html>bad gateway</html>", { message: TEXT_GENERIC_FAILURE, status: 502 }],
    ["not JSON with 200", 200, "ok", { message: TEXT_GENERIC_FAILURE, status: 200 }],
    ["JSON array", 200, [1, 2], { message: TEXT_GENERIC_FAILURE, status: 200 }],
    [
      "error data kept",
      409,
      { status: "error", message: "دیر", data: { retryAfter: 30 } },
      { message: "دیر", status: 409, errData: { retryAfter: 30 } },
    ],
    ["success status on a 404 reply still counts", 404, { status: "success", data: 5 }, { data: 5 }],
  ];
  it.each(cases)("%s", async (_name, status, body, want) => {
    vi.stubGlobal("fetch", reply(status, body));
    const p = apiRequest("/api/x");
    if ("data" in want) {
      await expect(p).resolves.toEqual(want.data);
    } else {
      const err = await failure(p);
      expect(err).toBeInstanceOf(ApiError);
      expect(err.message).toBe(want.message);
      expect(err.status).toBe(want.status);
      expect(err.data).toEqual(want.errData ?? null);
    }
  });

  it("an unreachable service fails with status 0", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => Promise.reject(new TypeError("Failed to fetch"))),
    );
    const err = await failure(apiRequest("/api/x"));
    expect(err).toBeInstanceOf(ApiError);
    expect(err.status).toBe(0);
    expect(err.message).toBe(TEXT_UNREACHABLE);
  });

  it.each<[string, Parameters<typeof apiRequest>[1], number]>([
    ["a call", {}, API_TIMEOUT_MS],
    ["an upload", { method: "POST", body: new FormData() }, API_UPLOAD_TIMEOUT_MS],
    ["a call with its own bound", { timeoutMs: 90_000 }, 90_000],
  ])("%s that gets no answer ends at its bound with a message", async (_what, options, bound) => {
    vi.useFakeTimers();
    try {
      vi.stubGlobal("fetch", hangingFetch());
      const p = failure(apiRequest("/api/x", options));
      await vi.advanceTimersByTimeAsync(bound - 1);
      let ended = false;
      void p.then(() => (ended = true));
      await vi.advanceTimersByTimeAsync(0);
      expect(ended).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      const err = await p;
      expect(err).toBeInstanceOf(ApiError);
      expect([err.status, err.message]).toEqual([0, TEXT_NO_ANSWER]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("an answer whose body stalls ends at the bound too", async () => {
    vi.useFakeTimers();
    try {
      vi.stubGlobal(
        "fetch",
        vi.fn(async (_u: string, init: RequestInit) => {
          const body = new ReadableStream({
            start(c) {
              init.signal!.addEventListener("abort", () => c.error(new DOMException("aborted", "AbortError")));
            },
          });
          return new Response(body, { status: 200 });
        }),
      );
      const p = failure(apiRequest("/api/x"));
      await vi.advanceTimersByTimeAsync(API_TIMEOUT_MS);
      expect((await p).message).toBe(TEXT_NO_ANSWER);
    } finally {
      vi.useRealTimers();
    }
  });

  it("an abort is passed on unchanged", async () => {
    const ctl = new AbortController();
    vi.stubGlobal("fetch", hangingFetch());
    const p = apiRequest("/api/x", { signal: ctl.signal });
    ctl.abort();
    const err = await failure(p);
    expect(err).not.toBeInstanceOf(ApiError);
    expect(err.name).toBe("AbortError");
  });

  it.each([
    [403, { reason: "unverified", next: "/signup/steam" }, "/signup/steam"],
    [403, { reason: "unverified" }, "/dashboard"],
    [403, { reason: "other" }, undefined],
    [401, { reason: "unverified", next: "/signup" }, undefined],
  ])("unverifiedNext for %i %j", async (status, data, want) => {
    vi.stubGlobal("fetch", reply(status, { status: "error", message: "m", data }));
    const err = await failure(apiRequest("/api/x"));
    expect(err.unverifiedNext).toBe(want);
  });
});

describe("apiRequest request form", () => {
  it("sends the bearer token, JSON body and no caching to the service origin", async () => {
    const f = reply(200, { status: "success", data: null });
    vi.stubGlobal("fetch", f);
    setApiToken("tok");
    await apiRequest("/api/posts?x=1", { method: "POST", body: { b: 2 } });
    const [url, init] = f.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe(serviceOrigin + "/api/posts?x=1");
    expect(init.method).toBe("POST");
    expect(init.cache).toBe("no-store");
    expect(init.body).toBe('{"b":2}');
    expect(init.headers).toEqual({ Authorization: "Bearer tok", "Content-Type": "application/json" });
  });

  it("sends form data as it is, without a JSON content type, and nothing without a token", async () => {
    const f = reply(200, { status: "success", data: null });
    vi.stubGlobal("fetch", f);
    const form = new FormData();
    form.append("k", "v");
    await apiRequest("/api/reports", { method: "POST", body: form });
    const init = (f.mock.calls[0] as unknown as [string, RequestInit])[1];
    expect(init.body).toBe(form);
    expect(init.headers).toEqual({});
  });

  it("a 401 calls the unauthorized handler only when a token is set", async () => {
    const handler = vi.fn();
    setUnauthorizedHandler(handler);
    vi.stubGlobal("fetch", reply(401, { status: "error", message: "x" }));
    await apiRequest("/api/a").catch(() => {});
    expect(handler).not.toHaveBeenCalled();
    setApiToken("t");
    const err = await failure(apiRequest("/api/a"));
    expect(handler).toHaveBeenCalledTimes(1);
    expect(err.status).toBe(401);
  });
});

describe("service URLs", () => {
  it("siteUrl and mediaUrl", () => {
    expect(siteUrl("/signup")).toBe(serviceOrigin + "/signup");
    expect(siteUrl("blog")).toBe(serviceOrigin + "/blog");
    expect(mediaUrl("")).toBeUndefined();
    expect(mediaUrl(null)).toBeUndefined();
    expect(mediaUrl("/media/a.png")).toBe(serviceOrigin + "/media/a.png");
    expect(mediaUrl("https://x.example/a.png")).toBe("https://x.example/a.png");
  });

  const hex = "0123456789abcdefABCDEF0123456789abcdef01";
  it.each([
    [`https://avatars.steamstatic.com/${hex}_full.jpg`, `${serviceOrigin}/cdn/avatars/${hex}_full.jpg`],
    [
      `http://steamcdn-a.akamaihd.net/steamcommunity/public/images/avatars/01/${hex}_medium.JPG`,
      `${serviceOrigin}/cdn/avatars/${hex}_medium.JPG`,
    ],
    [`https://avatars.steamstatic.com/${hex}.jpg`, `${serviceOrigin}/cdn/avatars/${hex}.jpg`],
    [`https://avatars.steamstatic.com/${hex}_small.jpg`, `https://avatars.steamstatic.com/${hex}_small.jpg`],
    [`https://avatars.steamstatic.com/${hex.slice(1)}.jpg`, `https://avatars.steamstatic.com/${hex.slice(1)}.jpg`],
    [`https://evil.example/${hex}.jpg`, `https://evil.example/${hex}.jpg`],
    [`https://notsteamstatic.com/${hex}.jpg`, `https://notsteamstatic.com/${hex}.jpg`],
    ["/uploads/me.png", `${serviceOrigin}/uploads/me.png`],
    ["", undefined],
  ])("proxiedAvatarUrl(%s)", (input, want) => {
    expect(proxiedAvatarUrl(input)).toBe(want);
  });
});
