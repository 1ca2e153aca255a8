// LanStore: the page's LAN connection. It installs the LAN service when needed, connects to a lobby's network,
// asks for the status every 3 s, renews the ticket when the web service says so, and disconnects.
//
// Every connect and every disconnect starts a new connection epoch. Each step remembers the epoch it began in and,
// once its answer arrives, does nothing (changes no field, sends no request, schedules no timer) when the epoch has
// moved on: an answer of an older connection can never overwrite or restart a newer one.
import { create } from "zustand";
import type { LanSetupStatus, LanTransport } from "../../shared/platform/commands";
import { ApiError } from "../../shared/platform/api";
import { inDesktopShell } from "../../shared/platform/shell";
import {
  getLanSetup,
  getLanTicket,
  installLanService,
  lanConnectRequest,
  lanDisconnectRequest,
  lanRefreshRequest,
  lanStatusRequest,
  type LanStatusView,
} from "./bridge";
import { lanFailure, lanReasonText, refreshDelayMs, REFRESH_FALLBACK_S, TEXT_DESKTOP_ONLY } from "./texts";

/** The status poll while a connection runs. */
export const LAN_POLL_MS = 3_000;
/** Ticket answers with these statuses mean the membership or the lobby ended. */
const TICKET_ENDS = [403, 404, 409];

export type LanPhase = "idle" | "installing" | "connecting" | "connected" | "reconnecting" | "error";

export interface LanStore {
  /** the last answer of the setup check, or null while none was read */
  setup: LanSetupStatus | null;
  phase: LanPhase;
  /** the lobby last connected or resumed; a disconnect keeps it */
  lobbyId: number | null;
  address: string | null;
  hostAddress: string | null;
  transport: LanTransport | null;
  rttMs: number | null;
  /** the text shown in phase error */
  error: string | null;
  /** the technical text behind a failed step (an operating-system error, a log's place), shown apart */
  errorDetail: string | null;
  /** how many connects in a row ended in the same error (0 when the last one did not end in one) */
  sameFailures: number;
  checkSetup: () => Promise<LanSetupStatus | null>;
  connect: (lobbyId: number, options?: { resume?: boolean }) => Promise<void>;
  disconnect: () => Promise<void>;
}

/** A connection that runs or is being made: the phases in which the timers may run. */
export const isActivePhase = (phase: LanPhase): boolean => phase !== "idle" && phase !== "error";

let epoch = 0;
let pollTimer: ReturnType<typeof setInterval> | null = null;
let refreshTimer: ReturnType<typeof setTimeout> | null = null;

function stopLanTimers(): void {
  if (pollTimer !== null) clearInterval(pollTimer);
  if (refreshTimer !== null) clearTimeout(refreshTimer);
  pollTimer = null;
  refreshTimer = null;
}

const isSetup = (v: unknown): v is LanSetupStatus =>
  v !== null &&
  typeof v === "object" &&
  typeof (v as LanSetupStatus).supported === "boolean" &&
  typeof (v as LanSetupStatus).installed === "boolean" &&
  typeof (v as LanSetupStatus).needsUpdate === "boolean";

export const useLanStore = create<LanStore>((set, get) => {
  function applyLanStatus(status: LanStatusView): void {
    if (status.state === "error") {
      stopLanTimers();
      set({ phase: "error", error: lanReasonText(status.error), errorDetail: null, rttMs: null });
    } else if (status.state === "idle") {
      stopLanTimers();
      set({ phase: "idle", transport: null, rttMs: null });
    } else {
      set({
        phase: status.state,
        error: null,
        errorDetail: null,
        address: status.address ?? get().address,
        transport: status.transport,
        rttMs: status.rttMs,
      });
    }
  }

  async function poll(started: number): Promise<void> {
    try {
      const status = await lanStatusRequest();
      if (started === epoch) applyLanStatus(status);
    } catch {
      // a failed poll changes nothing
    }
  }

  function scheduleTicketRefresh(delayMs: number, started: number): void {
    if (refreshTimer !== null) clearTimeout(refreshTimer);
    refreshTimer = setTimeout(() => {
      refreshTimer = null;
      void refreshTicket(started);
    }, delayMs);
  }

  async function refreshTicket(started: number): Promise<void> {
    const { lobbyId, phase } = get();
    if (started !== epoch || lobbyId === null || !isActivePhase(phase)) return;
    try {
      const ticket = await getLanTicket(lobbyId);
      if (started !== epoch) return;
      const status = await lanRefreshRequest(ticket);
      if (started !== epoch) return;
      applyLanStatus(status);
      if (isActivePhase(get().phase)) scheduleTicketRefresh(refreshDelayMs(ticket.refreshIn), started);
    } catch (e) {
      if (started !== epoch) return;
      if (e instanceof ApiError && TICKET_ENDS.includes(e.status)) {
        const ended = get().disconnect();
        set({ phase: "error", error: e.message, errorDetail: null });
        await ended;
        return;
      }
      scheduleTicketRefresh(REFRESH_FALLBACK_S * 1000, started);
    }
  }

  function startLanTimers(refreshIn: unknown, started: number): void {
    stopLanTimers();
    pollTimer = setInterval(() => void poll(started), LAN_POLL_MS);
    scheduleTicketRefresh(refreshDelayMs(refreshIn), started);
  }

  return {
    setup: null,
    phase: "idle",
    lobbyId: null,
    address: null,
    hostAddress: null,
    transport: null,
    rttMs: null,
    error: null,
    errorDetail: null,
    sameFailures: 0,

    checkSetup: async () => {
      if (!inDesktopShell) return null;
      try {
        const setup = await getLanSetup();
        if (!isSetup(setup)) return null;
        set({ setup });
        return setup;
      } catch {
        return null;
      }
    },

    connect: async (lobbyId, { resume = false } = {}) => {
      const started = ++epoch;
      stopLanTimers();
      // a try again that meets the same cause says so, so that the panel does not look as if nothing happened
      const before = get();
      const lastError = before.phase === "error" && before.lobbyId === lobbyId ? before.error : null;
      const counted = () => {
        if (started !== epoch) return;
        const { phase, error } = get();
        if (phase !== "error") set({ sameFailures: 0 });
        else set({ sameFailures: lastError !== null && error === lastError ? before.sameFailures + 1 : 1 });
      };
      if (!inDesktopShell) {
        set({ phase: "error", lobbyId, error: TEXT_DESKTOP_ONLY, errorDetail: null });
        return;
      }
      set({ phase: "connecting", lobbyId, error: null, errorDetail: null, rttMs: null, transport: null });
      try {
        const setup = await get().checkSetup();
        if (started !== epoch) return;
        if (!resume && (!setup || !setup.installed || setup.needsUpdate)) {
          set({ phase: "installing" });
          await installLanService();
          if (started !== epoch) return;
          await get().checkSetup();
          if (started !== epoch) return;
          set({ phase: "connecting" });
        }
        const ticket = await getLanTicket(lobbyId);
        if (started !== epoch) return;
        set({ address: ticket.address, hostAddress: ticket.hostAddress });
        const status = await lanConnectRequest(lobbyId, ticket);
        if (started !== epoch) return;
        applyLanStatus(status);
        if (status.state !== "error") startLanTimers(ticket.refreshIn, started);
      } catch (e) {
        if (started !== epoch) return;
        stopLanTimers();
        set({ phase: "error", ...lanFailure(e) });
      }
      counted();
    },

    disconnect: async () => {
      epoch += 1;
      stopLanTimers();
      set({ phase: "idle", transport: null, rttMs: null, error: null, errorDetail: null, sameFailures: 0 });
      if (!inDesktopShell) return;
      try {
        await lanDisconnectRequest();
      } catch {
        // the service may already be gone; nothing to tell the user
      }
    },
  };
});

/** The current connection epoch: a step that began in an older one must change nothing. */
export const lanEpoch = (): number => epoch;
