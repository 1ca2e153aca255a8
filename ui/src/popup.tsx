import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/index.css";

// The notification popup's page; its notice view comes with the live updates.
function Popup() {
  return <div className="h-full bg-bg" />;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Popup />
  </StrictMode>,
);
