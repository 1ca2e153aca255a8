import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { addResetHook, installTokenRefresh, installUnauthorizedHandler, useAuthStore } from "./shared/state/session";
import { useLanStore } from "./features/lan";
import { pushSoundSettings } from "./shared/state/settings";
import { resetShopFlag } from "./features/shop";
import { setUnverifiedHandler } from "./shared/platform/action";
import { resetDataStore } from "./domains/store";
import { useRouterStore } from "./shared/state/navigation";
import "./styles/index.css";

installUnauthorizedHandler();
installTokenRefresh();
addResetHook(() => useRouterStore.getState().reset());
addResetHook(resetDataStore);
addResetHook(() => void useLanStore.getState().disconnect());
addResetHook(resetShopFlag);
setUnverifiedHandler(() => void useAuthStore.getState().refreshMe());
pushSoundSettings();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
