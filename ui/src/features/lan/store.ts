// LanStore: the page's LAN state. For now the relay ping the lobby list shows; the connection comes with the room.
import { create } from "zustand";
import { useDataStore } from "../../shared/data";
import { inDesktopShell } from "../../shared/shell";
import { probeRelay } from "./bridge";

/** The relay is probed at most this often unless the user asks. */
export const PROBE_INTERVAL_MS = 60_000;

interface LanStore {
  /** the user's round trip to the relay in ms, from the last probe */
  myPing: number | null;
  /** when the last probe started (ms since the epoch) */
  pingAt: number;
  /** a probe is running */
  probing: boolean;
  probe: (force?: boolean) => Promise<void>;
}

export const useLanStore = create<LanStore>((set, get) => ({
  myPing: null,
  pingAt: 0,
  probing: false,
  probe: async (force = false) => {
    if (!inDesktopShell) return;
    const relay = useDataStore.getState().lanRelay;
    if (!relay) return;
    const now = Date.now();
    if (!force && now - get().pingAt < PROBE_INTERVAL_MS) return;
    set({ pingAt: now, probing: true });
    try {
      const ms = await probeRelay(relay);
      set({ myPing: typeof ms === "number" && Number.isFinite(ms) ? ms : null });
    } catch {
      set({ myPing: null });
    } finally {
      set({ probing: false });
    }
  },
}));
