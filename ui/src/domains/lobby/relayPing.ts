// The user's round trip to the lobbies' relay, which the lobby list, the national-internet banner and a LAN lobby's
// room show: measured by the desktop program over the relay's UDP endpoint, at most once a minute unless the user
// asks.
import { create } from "zustand";
import { useDataStore } from "../store";
import { type RelaySpec } from "./records";
import { inDesktopShell, invokeProgram } from "../../shared/platform/shell";

/** The relay is probed at most this often unless the user asks. */
export const PROBE_INTERVAL_MS = 60_000;

export interface RelayPingStore {
  /** the user's round trip to the relay in ms, from the last probe */
  myPing: number | null;
  /** when the last probe started (ms since the epoch) */
  pingAt: number;
  /** a probe is running */
  probing: boolean;
  probe: (force?: boolean) => Promise<void>;
}

/** The median round trip to the relay's UDP endpoint in ms; null without a UDP endpoint or an answer. */
export async function probeRelay(relay: RelaySpec): Promise<number | null> {
  const udp = relay.udp;
  if (!udp) return null;
  return invokeProgram("lan_probe", { host: udp.host, port: udp.port });
}

export const useRelayPingStore = create<RelayPingStore>((set, get) => ({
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
