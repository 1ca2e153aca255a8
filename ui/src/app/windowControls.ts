import { useEffect, useState } from "react";
import { inDesktopShell, invoke } from "../shared/platform/shell";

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
