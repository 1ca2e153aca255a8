import { defineConfig } from "vitest/config";

// Browser tests: the built pages in Debian's Chromium, the web service answered by the tests themselves.
// The ceilings are generous: on a two-CPU machine that is building the native tree beside them, a page's first load
// alone can take most of a minute. A test that passes never waits for them.
export default defineConfig({
  test: {
    include: ["tests/e2e/**/*.test.ts"],
    environment: "node",
    globalSetup: ["tests/e2e/build.ts"],
    testTimeout: 180_000,
    hookTimeout: 240_000,
    expect: { poll: { timeout: 30_000 } },
    maxWorkers: 2,
  },
});
