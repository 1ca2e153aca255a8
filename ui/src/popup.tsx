import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
// The popup page loads only its own module, not the main window's features.
import { PopupPage } from "./features/live/PopupPage";
import "./styles/index.css";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <PopupPage />
  </StrictMode>,
);
