// Runs the project's stand-in web service over its test TLS for the browser tests, and a Chromium that trusts
// the stand-in's test certificate authority (through an NSS database of its own) and nothing more.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import { request } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";
import { afterAll, beforeAll, onTestFinished } from "vitest";
import { installFakeShell, servePages } from "./harness";

const repo = join(import.meta.dirname, "..", "..", "..");
export const STANDIN_DIR = process.env.VARKOLIN_STANDIN_DIR ?? join(repo, "standin");
const CA_DIR = join(STANDIN_DIR, "..", ".cache", "test-ca");
export const CA_FILE = join(CA_DIR, "ca.crt");

export function standinAvailable(): boolean {
  return (
    existsSync(join(STANDIN_DIR, "src", "main.js")) &&
    existsSync(join(STANDIN_DIR, "node_modules")) &&
    existsSync(join(CA_DIR, "ca.crt")) &&
    existsSync("/usr/bin/certutil")
  );
}

export interface Standin {
  origin: string;
  host: string;
  control: (path: string, body?: unknown, method?: string) => Promise<unknown>;
  /** A call of the service's API as the holder of the token: the envelope's data, or a failure with its message. */
  api: (token: string, method: string, path: string, body?: unknown) => Promise<unknown>;
  stop: () => void;
}

export async function startStandin(): Promise<Standin> {
  const child: ChildProcess = spawn(
    process.execPath,
    [
      "src/main.js",
      "--test",
      "--https-port",
      "0",
      "--udp-port",
      "0",
      "--exit-with-parent",
      "--cert",
      join(CA_DIR, "server.crt"),
      "--key",
      join(CA_DIR, "server.key"),
    ],
    { cwd: STANDIN_DIR, stdio: ["pipe", "pipe", "inherit"] },
  );
  const origin = await new Promise<string>((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error("the stand-in did not start: " + out)), 15_000);
    child.stdout!.on("data", (d: Buffer) => {
      out += d.toString();
      const m = /api, site, events, update: (https:\/\/\S+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(m[1].replace(/\/+$/, ""));
      }
    });
    child.on("exit", (code) => reject(new Error(`the stand-in ended (${code}): ${out}`)));
  });
  child.stdout!.resume();
  const ca = readFileSync(CA_FILE);
  const call = (path: string, body: unknown, method: string, token?: string) =>
    new Promise<unknown>((resolve, reject) => {
      const text = body === undefined ? "" : JSON.stringify(body);
      const headers: Record<string, string | number> = {
        "Content-Type": "application/json",
        "Content-Length": Buffer.byteLength(text),
      };
      if (token) headers.Authorization = "Bearer " + token;
      const req = request(origin + path, { method, ca, headers }, (res) => {
        let data = "";
        res.setEncoding("utf8");
        res.on("data", (c: string) => (data += c));
        res.on("end", () => {
          try {
            const env = JSON.parse(data) as { status: string; data: unknown; message?: string };
            if (env.status === "success") resolve(env.data);
            else reject(new Error(`${path}: ${env.message}`));
          } catch (e) {
            reject(e);
          }
        });
      });
      req.on("error", reject);
      req.setTimeout(10_000, () => req.destroy(new Error("control call timed out")));
      req.end(text);
    });
  const control = (path: string, body?: unknown, method = "POST") => call("/__test/" + path, body, method);
  const api = (token: string, method: string, path: string, body?: unknown) => call(path, body, method, token);
  return { origin, host: new URL(origin).host, control, api, stop: () => child.kill() };
}

export async function launchTrustingTestCa(): Promise<{ browser: Browser; cleanup: () => void }> {
  const home = mkdtempSync(join(tmpdir(), "varkolin-chromium-"));
  const db = join(home, ".pki", "nssdb");
  mkdirSync(db, { recursive: true });
  const run = (args: string[]) => {
    const r = spawnSync("/usr/bin/certutil", args, { encoding: "utf8" });
    if (r.status !== 0) throw new Error("certutil " + args.join(" ") + ": " + r.stderr);
  };
  run(["-d", "sql:" + db, "-N", "--empty-password"]);
  run(["-d", "sql:" + db, "-A", "-t", "C,,", "-n", "varkolin-test-ca", "-i", CA_FILE]);
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking"],
    env: { ...process.env, HOME: home },
  });
  return { browser, cleanup: () => rmSync(home, { recursive: true, force: true }) };
}

/**
 * Builds the pages pointed at the running stand-in. Each suite builds into a folder of its own, so the builds of
 * suites running side by side may overlap: Vite's one-build-per-project lock is bypassed.
 */
export function buildFor(host: string, outDir: string): void {
  const r = spawnSync("npx", ["vite", "build", "--logLevel", "warn", "--bypass-lock"], {
    cwd: join(import.meta.dirname, "..", ".."),
    stdio: "inherit",
    env: { ...process.env, NODE_ENV: "production", VITE_SERVICE_HOST: host, VARKOLIN_UI_OUT: outDir },
  });
  if (r.status !== 0) throw new Error("building the pages for the stand-in failed");
}

export interface StandinSuite {
  standin: Standin;
  browser: Browser;
  pages: { url: string; close: () => Promise<void> };
}

/**
 * Starts the stand-in, builds the pages for it into `.cache/<distName>`, serves them and opens a Chromium that
 * trusts its test CA before the suite's tests, and ends all of it after them. The fields are set once the tests run.
 */
export function standinSuite(distName: string): StandinSuite {
  const suite = {} as StandinSuite;
  let cleanup: (() => void) | undefined;
  beforeAll(async () => {
    suite.standin = await startStandin();
    const dist = join(import.meta.dirname, "..", "..", ".cache", distName);
    buildFor(suite.standin.host, dist);
    ({ browser: suite.browser, cleanup } = await launchTrustingTestCa());
    suite.pages = await servePages(dist);
  });
  afterAll(async () => {
    await suite.browser?.close();
    cleanup?.();
    await suite.pages?.close();
    suite.standin?.stop();
  });
  return suite;
}

const FIRST_LOAD_MS = 120_000;

/**
 * A fresh demo world (in the given live summary's modes, when given) and a page signed in as the user inside the
 * fake shell, once the signed-in layout shows.
 */
export async function openSignedIn(
  suite: StandinSuite,
  userId: number,
  summary?: { nationalInternet: boolean; lanNetwork: boolean },
): Promise<Page> {
  await suite.standin.control("reset");
  if (summary) await suite.standin.control("summary", summary);
  const { token } = (await suite.standin.control("token", { userId })) as { token: string };
  const page = await suite.browser.newPage({ viewport: { width: 1320, height: 900 } });
  await installFakeShell(page, { token });
  // closed whatever the test's outcome, so a failed test leaves no page polling beside the next
  onTestFinished(() => page.close().catch(() => undefined));
  await page.goto(suite.pages.url + "/index.html");
  // the first load of the pages takes most of a minute on a busy machine
  await page.getByRole("button", { name: "پروفایل من" }).waitFor({ timeout: FIRST_LOAD_MS });
  return page;
}
