import { useEffect } from "react";
import { useSettingsStore } from "../shared/state/settings";
import { useRouterStore } from "../shared/state/navigation";
import { isMac } from "../shared/platform/shell";

export function useShortcuts(): void {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const mod = isMac ? e.metaKey : e.ctrlKey;
      const key = e.key.toLowerCase();
      const settings = useSettingsStore.getState();
      if (mod && (key === "k" || e.code === "KeyK")) {
        e.preventDefault();
        settings.setPaletteOpen(!settings.paletteOpen);
      } else if (mod && (key === "n" || e.code === "KeyN")) {
        e.preventDefault();
        settings.setPaletteOpen(false);
        settings.setCreateLobbyOpen(true);
      } else if (e.altKey && e.key === "ArrowLeft") {
        e.preventDefault();
        useRouterStore.getState().back();
      }
    };
    const onMouseUp = (e: MouseEvent) => {
      if (e.button !== 3) return;
      e.preventDefault();
      useRouterStore.getState().back();
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("mouseup", onMouseUp);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("mouseup", onMouseUp);
    };
  }, []);
}
