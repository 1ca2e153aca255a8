import { join } from "node:path";
import { RuleTester } from "eslint";
import { describe, it } from "vitest";
import layers from "./layers.js";

RuleTester.describe = describe;
RuleTester.it = it;
RuleTester.itOnly = it.only;

const src = join(import.meta.dirname, "..", "src");
const at = (file, code) => ({ filename: join(src, file), code });
const tester = new RuleTester({ languageOptions: { ecmaVersion: 2022, sourceType: "module" } });

tester.run("layers", layers.rules.layers, {
  valid: [
    at("shared/ui/Avatar.tsx", 'import { proxiedAvatarUrl } from "../api";'),
    at("features/lan/panel.ts", 'import { invoke } from "../../shared/shell";'),
    at("features/lan/panel.ts", 'import { useAuthStore } from "../auth";'),
    at("features/lan/panel.ts", 'import { useAuthStore } from "../auth/index";'),
    at("features/lan/panel.ts", 'import { ping } from "./ping";'),
    at("features/room/x/view.ts", 'import { ping } from "../../lan";'),
    at("app/router.tsx", 'import { SettingsScreen } from "../features/settings/SettingsScreen";'),
    at("main.tsx", 'import { App } from "./app/App";'),
    at("features/lan/panel.ts", 'import { create } from "zustand";'),
  ],
  invalid: [
    { ...at("shared/toast.ts", 'import { x } from "../features/auth";'), errors: [{ messageId: "sharedImportsUp" }] },
    { ...at("shared/ui/Button.tsx", 'export * from "../../app/router";'), errors: [{ messageId: "sharedImportsUp" }] },
    { ...at("shared/api.ts", 'const m = import("../features/lan");'), errors: [{ messageId: "sharedImportsUp" }] },
    {
      ...at("features/lan/panel.ts", 'import { x } from "../../app/App";'),
      errors: [{ messageId: "featureImportsApp" }],
    },
    {
      ...at("features/lan/panel.ts", 'import { x } from "../auth/store";'),
      errors: [{ messageId: "featureInternals" }],
    },
    {
      ...at("features/lan/a/b.ts", 'export { x } from "../../room/seats";'),
      errors: [{ messageId: "featureInternals" }],
    },
  ],
});
