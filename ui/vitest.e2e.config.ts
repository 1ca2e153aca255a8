import { defineConfig } from "vitest/config";

// Browser tests: the built pages in Debian's Chromium, the web service answered by the tests themselves.
export default defineConfig({
  test: {
    include: ["tests/e2e/**/*.test.ts"],
    environment: "node",
    globalSetup: ["tests/e2e/build.ts"],
    testTimeout: 60_000,
    hookTimeout: 120_000,
    maxWorkers: 2,
  },
});
