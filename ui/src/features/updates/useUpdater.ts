import { useCallback, useEffect, useRef, useState } from "react";
import { inDesktopShell } from "../../shared/platform/shell";
import { checkForUpdate, installUpdate, type Update, type UpdateProgress } from "./updater";

export type UpdatePhase =
  | { kind: "idle" }
  | { kind: "offered"; update: Update }
  | { kind: "installing"; update: Update; progress: UpdateProgress | null }
  | { kind: "failed"; update: Update };

export const UPDATE_CHECK_INTERVAL_MS = 21_600_000;

/** Checks at start (installing what it finds at once) and every six hours (offering it). */
export function useUpdater() {
  const [phase, setPhase] = useState<UpdatePhase>({ kind: "idle" });
  const running = useRef(false);
  const mounted = useRef(true);

  const install = useCallback(async (update: Update) => {
    if (running.current) return;
    running.current = true;
    setPhase({ kind: "installing", update, progress: null });
    try {
      await installUpdate(update, (progress) => {
        if (mounted.current) setPhase({ kind: "installing", update, progress });
      });
    } catch {
      running.current = false;
      if (mounted.current) setPhase({ kind: "failed", update });
    }
  }, []);

  const dismiss = useCallback(() => setPhase({ kind: "idle" }), []);

  useEffect(() => {
    mounted.current = true;
    if (!inDesktopShell) return;
    void checkForUpdate().then((u) => {
      if (u && mounted.current) void install(u);
    });
    const timer = setInterval(() => {
      if (running.current) return;
      void checkForUpdate().then((u) => {
        if (!u || running.current || !mounted.current) return;
        setPhase((p) => (p.kind === "idle" ? { kind: "offered", update: u } : p));
      });
    }, UPDATE_CHECK_INTERVAL_MS);
    return () => {
      mounted.current = false;
      clearInterval(timer);
    };
  }, [install]);

  return { phase, install, dismiss };
}
