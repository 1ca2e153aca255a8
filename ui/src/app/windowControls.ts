import { useEffect, useState } from "react";
import { inDesktopShell, invoke, subscribe } from "../shared/platform/shell";

// Window controls of the page's own window (nothing outside the shell).
export const windowControls = {
  minimize: () => void invoke("plugin:window|minimize").catch(() => {}),
  toggleMaximize: () => void invoke("plugin:window|toggle_maximize").catch(() => {}),
  close: () => void invoke("plugin:window|close").catch(() => {}),
  startDragging: () => void invoke("plugin:window|start_dragging").catch(() => {}),
  isMaximized: async (): Promise<boolean> =>
    inDesktopShell ? Boolean(await invoke("plugin:window|is_maximized")) : false,
};

/** Whether the shell's window is maximized: read at once and after every resize; false outside the shell. */
export function useWindowMaximized(): boolean {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    if (!inDesktopShell) return;
    let alive = true;
    const read = () =>
      windowControls.isMaximized().then(
        (m) => alive && setMaximized(m),
        () => {},
      );
    read();
    window.addEventListener("resize", read);
    return () => {
      alive = false;
      window.removeEventListener("resize", read);
    };
  }, []);
  return maximized;
}

/**
 * Whether a tray host keeps the program when its window is closed: asked at once and followed at each change the
 * shell tells; undefined while unknown (outside the shell, or a shell that cannot tell).
 */
export function useTrayHost(): boolean | undefined {
  const [present, setPresent] = useState<boolean | undefined>(undefined);
  useEffect(() => {
    if (!inDesktopShell) return;
    let alive = true;
    // A change told while the question is on its way is newer than its answer.
    let told = false;
    const stop = subscribe("tray://host", (p) => {
      told = true;
      if (typeof p === "boolean") setPresent(p);
    });
    invoke("plugin:tray|host_present").then(
      (p) => alive && !told && typeof p === "boolean" && setPresent(p),
      () => {},
    );
    return () => {
      alive = false;
      stop();
    };
  }, []);
  return present;
}

/**
 * The close button's hint. On Linux closing keeps the program in the tray only while a tray host runs; without one
 * it ends the program. Unknown counts as a tray (the common desktop).
 */
export function closeButtonLabel(linux: boolean, trayHost: boolean | undefined): string {
  if (!linux) return "بستن (برنامه کنار ساعت باز میمونه)";
  return trayHost === false ? "بستن (برنامه کامل بسته میشه)" : "بستن (برنامه توی سینی سیستم باز میمونه)";
}
