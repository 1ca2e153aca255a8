import { useEffect, useState } from "react";

const TICK_MS = 1_000;

/** Whole seconds from now to a time, never below 0, recomputed every second; undefined without a time. */
export function secondsUntil(time: string | null | undefined, now: number): number | undefined {
  if (!time) return undefined;
  const at = new Date(time).getTime();
  if (Number.isNaN(at)) return undefined;
  return Math.max(0, Math.floor((at - now) / 1000));
}

/** The seconds left, ticking each second until they reach 0 (or forever none without a readable time). */
export function useCountdown(time: string | null | undefined): number | undefined {
  const [now, setNow] = useState(() => Date.now());
  const left = secondsUntil(time, now);
  const ticking = left !== undefined && left > 0;
  useEffect(() => {
    if (!ticking) return;
    const timer = setInterval(() => setNow(Date.now()), TICK_MS);
    return () => clearInterval(timer);
  }, [time, ticking]);
  return left;
}
