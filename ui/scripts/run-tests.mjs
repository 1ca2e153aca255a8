// Runs the linters (`npm run lint`), the type check with its compile-time tests (`npm run typecheck`, which covers
// tests/types/), the unit tests (Vitest) and the browser tests, then prints one line "N passed, N failed": each
// check counts as one, the test runners' counts are summed from their JSON results.
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";

const root = join(import.meta.dirname, "..");
const out = join(root, ".cache", "results");
rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });

let passed = 0;
let failed = 0;

function run(name, args, env = {}) {
  const file = join(out, name + ".json");
  const r = spawnSync("npx", [...args, "--reporter=default", "--reporter=json", "--outputFile.json=" + file], {
    cwd: root,
    stdio: "inherit",
    env: { ...process.env, ...env },
  });
  if (!existsSync(file)) {
    console.error(`${name}: no results (exit ${r.status})`);
    failed += 1;
    return;
  }
  const res = JSON.parse(readFileSync(file, "utf8"));
  passed += res.numPassedTests;
  failed += res.numFailedTests;
  // a suite that failed to load has no failed test of its own
  const broken = (res.testResults ?? []).filter((s) => s.status === "failed" && s.assertionResults.length === 0).length;
  failed += broken;
  if (r.status !== 0 && res.numFailedTests === 0 && broken === 0) failed += 1;
}

/** A check that passes or fails as a whole by its exit code. */
function check(name, script) {
  const r = spawnSync("npm", ["run", "--silent", script], { cwd: root, stdio: "inherit" });
  if (r.status === 0) {
    passed += 1;
  } else {
    console.error(`${name}: failed (exit ${r.status})`);
    failed += 1;
  }
}

check("lint", "lint");
check("types", "typecheck");
run("unit", ["vitest", "run"]);
if (process.env.VARKOLIN_SKIP_E2E !== "1") run("e2e", ["vitest", "run", "--config", "vitest.e2e.config.ts"]);

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
