// What the LAN panel of one lobby shows, from the LAN store and the lobby's room.
import type { LobbyRoom } from "../../domains/lobby";
import { toPersianDigits } from "../../shared/text/format";
import { isActivePhase, type LanPhase, type LanStore } from "./store";

/** The host's lobby address until a ticket names it. */
export const DEFAULT_HOST_ADDRESS = "10.77.0.1";

export const LABEL_RETRY = "دوباره امتحان کن";
export const LABEL_INSTALL = "نصب و وصل شدن";
export const LABEL_UPDATE = "بهروزرسانی و وصل شدن";
export const LABEL_CONNECT = "وصل شو به شبکهٔ لابی";

export interface PanelModel {
  /** the store's phase for this lobby's own connection, else idle */
  phase: LanPhase;
  /** the store holds a running connection to another lobby */
  elsewhere: boolean;
  hostAddress: string;
  consoleCommand: string;
  mainLabel: string;
}

export function panelModel(
  lan: Pick<LanStore, "phase" | "lobbyId" | "hostAddress" | "setup">,
  lobbyId: number,
): PanelModel {
  const own = lan.lobbyId === lobbyId;
  const phase = own ? lan.phase : "idle";
  const elsewhere = !own && lan.lobbyId !== null && isActivePhase(lan.phase) && lan.phase !== "installing";
  const hostAddress = (own && lan.hostAddress) || DEFAULT_HOST_ADDRESS;
  const mainLabel =
    phase === "error"
      ? LABEL_RETRY
      : !lan.setup?.installed
        ? LABEL_INSTALL
        : lan.setup.needsUpdate
          ? LABEL_UPDATE
          : LABEL_CONNECT;
  return { phase, elsewhere, hostAddress, consoleCommand: "connect " + hostAddress, mainLabel };
}

/** Under an error that came again: how many tries in a row met it. */
export const sameFailuresText = (tries: number): string =>
  "دوباره امتحان شد و باز همین شد (" + toPersianDigits(tries) + " بار پشت سر هم).";

/** The players on the lobby's network: the host when it has a network state, and each accepted member with one. */
export const connectedCount = (room: Pick<LobbyRoom, "hostNet" | "accepted">): number =>
  (room.hostNet ? 1 : 0) + room.accepted.filter((m) => m.net).length;
