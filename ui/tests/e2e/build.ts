// Builds the pages once for the browser tests, pointed at a service host that only the tests answer.
import { spawnSync } from "node:child_process";
import { join } from "node:path";

export const E2E_SERVICE_HOST = "service.test";
export const E2E_DIST = join(import.meta.dirname, "..", "..", ".cache", "e2e-dist");

export default function setup() {
  const r = spawnSync("npx", ["vite", "build", "--logLevel", "warn"], {
    cwd: join(import.meta.dirname, "..", ".."),
    stdio: "inherit",
    env: { ...process.env, NODE_ENV: "production", VITE_SERVICE_HOST: E2E_SERVICE_HOST, VARKOLIN_UI_OUT: E2E_DIST },
  });
  if (r.status !== 0) throw new Error("building the pages for the browser tests failed");
}
