import { join } from "node:path";
import { RuleTester } from "eslint";
import tseslint from "typescript-eslint";
import { describe, it } from "vitest";
import layers from "./layers.js";

RuleTester.describe = describe;
RuleTester.it = it;
RuleTester.itOnly = it.only;

const src = join(import.meta.dirname, "..", "src");
const at = (file, code) => ({ filename: join(src, file), code });
const tester = new RuleTester({
  languageOptions: { ecmaVersion: 2022, sourceType: "module", parser: tseslint.parser },
});

tester.run("layers", layers.rules.layers, {
  valid: [
    at("shared/ui/Avatar.tsx", 'import { proxiedAvatarUrl } from "../api";'),
    at("features/lan/panel.ts", 'import { invoke } from "../../shared/shell";'),
    at("features/lan/panel.ts", 'import { useAuthStore } from "../../shared/session";'),
    at("features/lan/panel.ts", 'import { ping } from "./ping";'),
    at("features/shop/pieces/view.tsx", 'import { orderTotal } from "../orders";'),
    at("app/LobbyRoute.tsx", 'import { LanNetworkPanel } from "../features/lan";'),
    at("app/router.tsx", 'import { SettingsScreen } from "../features/settings/SettingsScreen";'),
    at("main.tsx", 'import { App } from "./app/App";'),
    at("features/lan/panel.ts", 'import { create } from "zustand";'),
    at("features/lobbies/list/LobbyCard.tsx", 'import { requestJoin } from "../../../domains/lobby/actions";'),
    at("domains/friends/friendship.ts", 'import { loadNotifications } from "../live";'),
    at("domains/lobby/loads.ts", 'import { useDataStore } from "../store";'),
    at("domains/lobby/loads.ts", 'import { apiRequest } from "../../shared/platform/api";'),
    at("domains/lobby/records.ts", 'import type { LobbyRoom } from "./loads";'),
    at("domains/lobby/records.ts", 'import { type LobbyRoom } from "./loads";'),
    at("domains/lobby/records.ts", 'const m = import("./loads");'),
  ],
  invalid: [
    { ...at("shared/toast.ts", 'import { x } from "../features/auth";'), errors: [{ messageId: "sharedImportsUp" }] },
    { ...at("shared/ui/Button.tsx", 'export * from "../../app/router";'), errors: [{ messageId: "sharedImportsUp" }] },
    { ...at("shared/api.ts", 'const m = import("../features/lan");'), errors: [{ messageId: "sharedImportsUp" }] },
    {
      ...at("shared/ui/Button.tsx", 'import { x } from "../../domains/lobby";'),
      errors: [{ messageId: "sharedImportsUp" }],
    },
    ...[
      ["domains/lobby/actions.ts", 'import { x } from "../../features/lobbies";'],
      ["domains/lobby/actions.ts", 'export * from "../../features/lobbies/room/LobbyScreen";'],
      ["domains/store.ts", 'import { x } from "../app/router";'],
    ].map(([file, code]) => ({ ...at(file, code), errors: [{ messageId: "domainImportsUp" }] })),
    ...[
      ["domains/lobby/records.ts", 'import { loadLobby } from "./loads";'],
      ["domains/lobby/records.ts", 'export { loadLobby } from "./index";'],
      ["domains/store.ts", 'import { dropRoom } from "./lobby/loads";'],
    ].map(([file, code]) => ({ ...at(file, code), errors: [{ messageId: "importCycle" }] })),
    {
      ...at("features/lan/panel.ts", 'import { x } from "../../app/App";'),
      errors: [{ messageId: "featureImportsApp" }],
    },
    ...[
      ["features/lan/panel.ts", 'import { x } from "../auth";'],
      ["features/lan/panel.ts", 'import { x } from "../auth/index";'],
      ["features/lan/panel.ts", 'import { x } from "../auth/store";'],
      ["features/lan/a/b.ts", 'export { x } from "../../lobbies/seats";'],
      ["features/lan/a/b.ts", 'export * from "../../lobbies";'],
      ["features/players/x.tsx", 'const m = import("../meta/MetaScreen");'],
      ["features/live/x.ts", 'import { computeSeats } from "../../features/lobbies";'],
    ].map(([file, code]) => ({ ...at(file, code), errors: [{ messageId: "featureImportsFeature" }] })),
  ],
});
