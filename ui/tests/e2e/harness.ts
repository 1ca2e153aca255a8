// What the browser tests share: a static server for the built pages, Chromium, a fake web service answered
// through request interception, and a recording fake of the desktop shell put in place before the page loads.
import { createServer, type Server } from "node:http";
import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, statSync } from "node:fs";
import { extname, join, normalize } from "node:path";
import { chromium, type Browser, type Page, type Route as PwRoute } from "playwright-core";
import { createRequire } from "node:module";
import { afterAll, beforeAll, expect } from "vitest";
import { E2E_DIST, E2E_SERVICE_HOST } from "./build";

export const SERVICE = "https://" + E2E_SERVICE_HOST;
export const ARTIFACTS = join(import.meta.dirname, "..", "..", "test-artifacts");

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
};

/** Serves the built pages on loopback. */
export async function servePages(dist = E2E_DIST): Promise<{ url: string; close: () => Promise<void> }> {
  const server: Server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname)).replace(
      /^(\.\.[/\\])+/,
      "",
    );
    const file = join(dist, path === "/" ? "index.html" : path);
    try {
      if (!file.startsWith(dist) || !statSync(file).isFile()) throw new Error("not found");
      res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
      res.end(readFileSync(file));
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  const { port } = server.address() as { port: number };
  return { url: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(() => r())) };
}

export async function launch(): Promise<Browser> {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking"],
  });
}

export interface PagesSuite {
  browser: Browser;
  pages: { url: string; close: () => Promise<void> };
}

/** Opens Chromium and serves the pages built for the tests before a file's tests, and ends both after them. */
export function pagesSuite(): PagesSuite {
  const suite = {} as PagesSuite;
  beforeAll(async () => {
    [suite.browser, suite.pages] = await Promise.all([launch(), servePages()]);
  });
  afterAll(async () => {
    await suite.browser?.close();
    await suite.pages?.close();
  });
  return suite;
}

export type Answer = { status?: number; body?: unknown } | "offline";
type Handler = (req: {
  method: string;
  path: string;
  query: URLSearchParams;
  body: string;
  auth: string | null;
}) => Answer;

export interface Logged {
  method: string;
  path: string;
  body: string;
  auth: string | null;
}

/** The web service as the tests answer it. Unknown paths answer 404 in the envelope. */
export class FakeService {
  readonly log: Logged[] = [];
  private handlers = new Map<string, Handler>();
  offline = false;

  on(methodAndPath: string, handler: Handler | Answer): this {
    this.handlers.set(methodAndPath, typeof handler === "function" ? handler : () => handler);
    return this;
  }

  calls(methodAndPath: string): Logged[] {
    return this.log.filter((l) => `${l.method} ${l.path}` === methodAndPath);
  }

  async attach(page: Page): Promise<void> {
    await page.route(SERVICE + "/**", (route) => this.answer(route));
  }

  private async answer(route: PwRoute): Promise<void> {
    const req = route.request();
    const origin = (await req.headerValue("origin")) ?? "*";
    const cors = {
      "Access-Control-Allow-Origin": origin,
      "Access-Control-Allow-Methods": "GET, POST, PATCH, DELETE, OPTIONS",
      "Access-Control-Allow-Headers": "Authorization, Content-Type, Accept",
    };
    if (req.method() === "OPTIONS") return route.fulfill({ status: 204, headers: cors });
    if (this.offline) return route.abort("internetdisconnected");
    const url = new URL(req.url());
    const entry: Logged = {
      method: req.method(),
      path: url.pathname,
      body: req.postData() ?? "",
      auth: await req.headerValue("authorization"),
    };
    this.log.push(entry);
    const handler = this.handlers.get(`${entry.method} ${entry.path}`);
    const answer: Answer = handler
      ? handler({ ...entry, query: url.searchParams })
      : { status: 404, body: { status: "error", message: "پیدا نشد" } };
    if (answer === "offline") return route.abort("internetdisconnected");
    const isJson = typeof answer.body !== "string";
    return route.fulfill({
      status: answer.status ?? 200,
      headers: { ...cors, "Content-Type": isJson ? "application/json" : "text/html; charset=utf-8" },
      body: isJson ? JSON.stringify(answer.body ?? null) : (answer.body as string),
    });
  }
}

export const ok = (data: unknown): Answer => ({ status: 200, body: { status: "success", data } });
export const fail = (status: number, message: string, data: unknown = null): Answer => ({
  status,
  body: { status: "error", message, data },
});

export const challengeOf = (verifier: string) => createHash("sha256").update(verifier).digest("base64url");

/** How the fake shell plays the LAN service. */
export interface FakeLanConfig {
  /** What `lan_setup` answers; an installed, current service when not given. */
  setup?: Record<string, unknown> | null;
  /** Commands held until `window.__lanRelease(name)`: "install" and "connect". */
  hold?: string[];
  /** `lan_install` fails with this text. */
  installFails?: string;
  /** The connect answer is a status in state error with this reason. */
  connectError?: string;
  transport?: "udp" | "ws";
  rttMs?: number;
}

export interface ShellConfig {
  token?: string | null;
  lan?: FakeLanConfig;
  autostart?: boolean;
  update?: { version: string } | null;
  failing?: Record<string, string>;
  startUrls?: string[];
  /** What session_token_remembered answers (default true: a keyring keeps the session). */
  remembered?: boolean;
  /** what `lan_probe` answers (the relay round trip in ms, or null) */
  probeMs?: number | null;
  /** what `live_snapshot` answers; the feed not connected and no summary when not given */
  live?: { connected: boolean; summary: unknown };
  /** what `popup_current` answers (a notice or null) */
  popup?: { title: string; body: string | null; link: string | null } | null;
  /** what `plugin:tray|host_present` answers; null (a shell that cannot tell) when not given */
  trayHost?: boolean;
}

/**
 * Puts a recording fake of the desktop shell on the page before its scripts run. The credential store survives
 * reloads through the tab's session storage; `window.__emit` delivers shell events; `window.__setUpdate` changes
 * what the next update check finds; an update install waits for `window.__finishInstall(ok)`.
 */
export async function installFakeShell(page: Page, config: ShellConfig = {}): Promise<void> {
  await page.addInitScript((cfg: ShellConfig) => {
    const w = window as unknown as Record<string, unknown>;
    const listeners = new Map<string, Set<(p: unknown) => void>>();
    const calls: Array<[string, unknown]> = [];
    const credKey = "__fake_credential";
    if (cfg.token !== undefined && sessionStorage.getItem("__fake_started") === null) {
      if (cfg.token === null) sessionStorage.removeItem(credKey);
      else sessionStorage.setItem(credKey, cfg.token);
    }
    sessionStorage.setItem("__fake_started", "1");
    let autostart = cfg.autostart ?? false;
    let update = cfg.update ?? null;
    w.__setUpdate = (u: { version: string } | null) => (update = u);
    w.__shellCalls = calls;
    w.__emit = (event: string, payload: unknown) => listeners.get(event)?.forEach((h) => h(payload));
    // The LAN service: its status changes with connect and disconnect; `__lanSet` changes it as a poll will see it.
    const lan = cfg.lan ?? {};
    let lanSetup: Record<string, unknown> | null =
      lan.setup === undefined
        ? {
            supported: true,
            installed: true,
            running: true,
            bundledVersion: "0.2.0",
            installedVersion: "0.2.0",
            needsUpdate: false,
          }
        : lan.setup;
    const lanIdle = { state: "idle", lobbyId: null, transport: null, rttMs: null, error: null };
    const lanStatus: Record<string, unknown> = {
      version: "0.2.0",
      ...lanIdle,
      address: null,
      sent: 0,
      received: 0,
      dropped: 0,
    };
    // A held step waits for its release; a release that comes before the step lets it through at once.
    const held = new Map<string, () => void>();
    const released = new Set<string>();
    const hold = (name: string) =>
      lan.hold?.includes(name) && !released.has(name) ? new Promise<void>((r) => held.set(name, r)) : Promise.resolve();
    w.__lanRelease = (name: string) => {
      released.add(name);
      held.get(name)?.();
    };
    w.__lanSet = (patch: Record<string, unknown>) => Object.assign(lanStatus, patch);
    // The LAN service's link to the relay: it joins over the secure WebSocket with the ticket and reports its round
    // trip in a ping, so the web service sees the member on the lobby's network; a disconnect says goodbye. A relay
    // that cannot be reached leaves the fake's answers as they are.
    const relayFrame = (type: number, ...parts: ArrayLike<number>[]) =>
      new Uint8Array([0x44, 0x01, type, ...parts.flatMap((p) => Array.from(p))]);
    let relayLink: { ws: WebSocket; token: Uint8Array } | null = null;
    const leaveRelay = () => {
      if (!relayLink) return;
      if (relayLink.ws.readyState === WebSocket.OPEN) relayLink.ws.send(relayFrame(7, relayLink.token));
      relayLink.ws.close();
      relayLink = null;
    };
    const joinRelay = (url: unknown, ticket: unknown, rttMs: number) =>
      new Promise<void>((resolve) => {
        if (typeof url !== "string" || typeof ticket !== "string") return resolve();
        const ws = new WebSocket(url);
        ws.binaryType = "arraybuffer";
        const done = () => {
          clearTimeout(timer);
          resolve();
        };
        const timer = setTimeout(() => {
          ws.close();
          done();
        }, 5_000);
        ws.onopen = () => {
          const t = Array.from(ticket, (c) => c.charCodeAt(0) & 0xff);
          ws.send(relayFrame(1, [t.length >> 8, t.length & 0xff], t));
        };
        ws.onmessage = (e) => {
          const bytes = new Uint8Array(e.data as ArrayBuffer);
          if (bytes.length !== 24 || bytes[2] !== 2) return;
          const token = bytes.slice(3, 19);
          relayLink = { ws, token };
          ws.send(relayFrame(5, token, new Uint8Array(8), [rttMs >> 8, rttMs & 0xff]));
          done();
        };
        ws.onerror = done;
        ws.onclose = () => {
          if (relayLink?.ws === ws) relayLink = null;
          done();
        };
      });
    const lanRequest = async (request: Record<string, unknown>) => {
      if (request.cmd === "connect") {
        await hold("connect");
        leaveRelay();
        if (!lan.connectError) {
          await joinRelay((request.relay as { ws?: unknown } | undefined)?.ws, request.ticket, lan.rttMs ?? 24);
        }
        Object.assign(
          lanStatus,
          lan.connectError
            ? { state: "error", lobbyId: request.lobbyId, error: lan.connectError, transport: null, rttMs: null }
            : {
                state: "connected",
                lobbyId: request.lobbyId,
                address: request.address,
                transport: lan.transport ?? "udp",
                rttMs: lan.rttMs ?? 24,
                error: null,
              },
        );
      } else if (request.cmd === "disconnect") {
        leaveRelay();
        Object.assign(lanStatus, lanIdle);
      }
      return { ok: true, status: { ...lanStatus } };
    };
    w.__VARKOLIN__ = {
      invoke: async (cmd: string, args: Record<string, unknown>) => {
        calls.push([cmd, args]);
        const failure = cfg.failing?.[cmd];
        if (failure) throw failure;
        switch (cmd) {
          case "session_token_get":
            return sessionStorage.getItem(credKey);
          case "session_token_set":
            sessionStorage.setItem(credKey, String(args.token));
            return null;
          case "session_token_clear":
            sessionStorage.removeItem(credKey);
            return null;
          case "session_token_remembered":
            return cfg.remembered ?? true;
          case "autostart_get":
            return autostart;
          case "autostart_set":
            autostart = Boolean(args.enabled);
            return null;
          case "plugin:deep-link|get_current":
            return cfg.startUrls ?? null;
          case "lan_probe":
            return cfg.probeMs ?? null;
          case "live_snapshot":
            return cfg.live ?? { connected: false, summary: null };
          case "popup_current":
            return cfg.popup ?? null;
          case "plugin:window|is_maximized":
            return false;
          case "plugin:tray|host_present":
            return cfg.trayHost ?? null;
          case "lan_setup":
            return lanSetup;
          case "lan_install":
            await hold("install");
            if (lan.installFails) throw lan.installFails;
            lanSetup = { ...lanSetup, installed: true, running: true, needsUpdate: false };
            return null;
          case "lan_request":
            return lanRequest(args.request as Record<string, unknown>);
          case "plugin:updater|check":
            return update;
          case "plugin:updater|download_and_install":
            return new Promise((resolve, reject) => {
              w.__finishInstall = (ok: boolean) => (ok ? resolve(null) : reject("download failed"));
            });
          default:
            return null;
        }
      },
      listen: (event: string, handler: (p: unknown) => void) => {
        if (!listeners.has(event)) listeners.set(event, new Set());
        listeners.get(event)!.add(handler);
        return () => listeners.get(event)?.delete(handler);
      },
    };
  }, config);
}

export async function shellCalls(page: Page, cmd?: string): Promise<Array<[string, Record<string, unknown>]>> {
  const all = (await page.evaluate(() => (window as unknown as { __shellCalls: unknown[] }).__shellCalls)) as Array<
    [string, Record<string, unknown>]
  >;
  return cmd ? all.filter(([c]) => c === cmd) : all;
}

/** Lets a held LAN command of the fake shell go on. */
export async function releaseLan(page: Page, name: "install" | "connect"): Promise<void> {
  await page.evaluate((n) => (window as unknown as { __lanRelease: (n: string) => void }).__lanRelease(n), name);
}

/** Changes what the fake LAN service reports from now on. */
export async function setLanStatus(page: Page, patch: Record<string, unknown>): Promise<void> {
  await page.evaluate((p) => (window as unknown as { __lanSet: (p: unknown) => void }).__lanSet(p), patch);
}

export async function emit(page: Page, event: string, payload: unknown): Promise<void> {
  await page.evaluate(([e, p]) => (window as unknown as { __emit: (e: unknown, p: unknown) => void }).__emit(e, p), [
    event,
    payload,
  ] as const);
}

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

interface Violation {
  id: string;
  impact: string;
  help: string;
  nodes: string[];
}

/** Runs axe-core on the page as it is and fails on any serious or critical violation, naming where it was. */
export async function expectAccessible(page: Page, where: string): Promise<void> {
  const hasAxe = await page.evaluate(() => "axe" in window);
  if (!hasAxe) await page.addScriptTag({ content: AXE_SOURCE });
  const found = await page.evaluate(async () => {
    type Result = {
      id: string;
      impact: string | null;
      help: string;
      nodes: { target: unknown[]; failureSummary?: string }[];
    };
    type Axe = { run: (c: object, o: object) => Promise<{ violations: Result[] }> };
    const w = window as unknown as Record<string, unknown> & { axe: Axe };
    // A test may have stopped the page's clock; axe-core needs working timers, so it runs on the real ones of a
    // scratch frame, which the check leaves out.
    const frame = document.createElement("iframe");
    frame.id = "__axe_timers";
    frame.title = "axe";
    document.body.appendChild(frame);
    const real = frame.contentWindow as unknown as Record<string, unknown>;
    const names = ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "requestAnimationFrame"];
    const saved = names.map((n) => w[n]);
    names.forEach((n) => (w[n] = (real[n] as (...a: unknown[]) => unknown).bind(real)));
    try {
      const { violations } = await w.axe.run({ exclude: [["#__axe_timers"]] }, { resultTypes: ["violations"] });
      return violations
        .filter((v) => v.impact === "serious" || v.impact === "critical")
        .map((v) => ({
          id: v.id,
          impact: v.impact ?? "",
          help: v.help,
          nodes: v.nodes
            .slice(0, 6)
            .map((n) => n.target.join(" ") + " :: " + (n.failureSummary ?? "").replace(/\s+/g, " ")),
        }));
    } finally {
      names.forEach((n, i) => (w[n] = saved[i]));
      frame.remove();
    }
  });
  expect(found as Violation[], "accessibility of " + where + ": " + JSON.stringify(found, null, 1)).toEqual([]);
}

/** Checks the screen's accessibility and keeps its picture in the artifacts. */
export async function keepScreen(page: Page, name: string): Promise<void> {
  await expectAccessible(page, name);
  await page.screenshot({ path: artifact(name) });
}

/** `keepScreen` once the fonts are in and every animation that ends (a dialog's, a toast's) has ended. */
export async function keepSettledScreen(page: Page, name: string): Promise<void> {
  await page.evaluate(async () => {
    await document.fonts.ready;
    const ending = document.getAnimations().filter((a) => a.effect?.getComputedTiming().iterations !== Infinity);
    await Promise.all(ending.map((a) => a.finished.catch(() => undefined)));
  });
  await keepScreen(page, name);
}

export function artifact(name: string): string {
  mkdirSync(ARTIFACTS, { recursive: true });
  return join(ARTIFACTS, name);
}

export const user = {
  id: 7,
  displayName: "آرش",
  avatarUrl: null,
  rank: "LEGEND",
  mainPosition: "MID",
  onboardingStep: null,
  email: "arash@example.com",
  phone: null,
};
