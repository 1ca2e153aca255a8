import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { addResetHook, installTokenRefresh, installUnauthorizedHandler } from "./stores/auth";
import { useRouterStore } from "./stores/router";
import { pushSoundSettings } from "./stores/settings";
import "./styles/index.css";

installUnauthorizedHandler();
installTokenRefresh();
addResetHook(() => useRouterStore.getState().reset());
pushSoundSettings();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
