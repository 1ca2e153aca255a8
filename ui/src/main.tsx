import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { addResetHook, installTokenRefresh, installUnauthorizedHandler, useAuthStore } from "./shared/session";
import { useLanStore } from "./features/lan";
import { pushSoundSettings } from "./shared/settings";
import { resetShopFlag } from "./features/shop";
import { setUnverifiedHandler } from "./shared/action";
import { resetDataStore } from "./domains/store";
import { useRouterStore } from "./shared/navigation";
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
