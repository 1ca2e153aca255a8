import { useEffect, useState } from "react";
import { inDesktopShell } from "../../shared/platform/shell";
import { showToast } from "../../shared/state/toast";
import { autostartBridge } from "./desktop";

/** The start-with-the-system switch: unknown until read; a failed change reverts it. */
export function useAutostartSetting(): [boolean | null, (on: boolean) => void] {
  const [state, setState] = useState<boolean | null>(null);
  useEffect(() => {
    if (!inDesktopShell) return;
    let alive = true;
    autostartBridge.get().then(
      (on) => alive && setState(on),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);
  const change = (on: boolean) => {
    setState(on);
    autostartBridge.set(on).catch(() => {
      setState(!on);
      showToast("error", "تنظیم اجرای خودکار ذخیره نشد؛ دوباره امتحان کن.");
    });
  };
  return [state, change];
}
