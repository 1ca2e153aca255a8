import { useCallback, useState } from "react";

/** Which of a view's requests run, by key; `run` marks one busy while its call runs. */
export function useBusy() {
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const run = useCallback(async (key: string, call: () => Promise<unknown>) => {
    setBusy((b) => new Set(b).add(key));
    try {
      await call();
    } finally {
      setBusy((b) => {
        const next = new Set(b);
        next.delete(key);
        return next;
      });
    }
  }, []);
  return { busy, run, any: busy.size > 0 };
}
