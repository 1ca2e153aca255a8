import { useEffect, useState } from "react";
import { inDesktopShell, windowControls } from "../lib/shell";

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
