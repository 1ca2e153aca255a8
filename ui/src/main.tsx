import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { addResetHook, installTokenRefresh, installUnauthorizedHandler } from "./features/auth";
import { pushSoundSettings } from "./features/settings";
import { useRouterStore } from "./shared/navigation";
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
