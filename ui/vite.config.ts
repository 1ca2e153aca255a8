import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { resolve } from "node:path";

// The service host is a build setting (VITE_SERVICE_HOST), matching the native build's VARKOLIN_SERVICE_HOST.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  server: { port: 1420, strictPort: true },
  build: {
    outDir: process.env.VARKOLIN_UI_OUT ?? "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    rollupOptions: {
      input: {
        main: resolve(import.meta.dirname, "index.html"),
        popup: resolve(import.meta.dirname, "popup.html"),
      },
    },
  },
  test: {
    environment: "node",
    // Tests that import the whole app's module graph take seconds on a loaded machine.
    testTimeout: 20_000,
    projects: [
      {
        extends: true,
        test: {
          name: "unit",
          include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
          // Each test file still gets a module graph and a global scope (jsdom's window, where a file asks for it)
          // of its own, in a VM context; the workers live on, so jsdom and the shared modules are loaded once per
          // worker instead of once per file.
          pool: "vmThreads",
          setupFiles: ["tests/unit/webcrypto.ts"],
        },
      },
      {
        extends: true,
        // ESLint loads hundreds of modules: in a process of its own it starts in a second, in a VM context in tens.
        test: { name: "lint", include: ["eslint/**/*.test.js"], pool: "forks" },
      },
    ],
  },
});
