// Picks up a LAN connection that outlived a reload of the page, and ends the connection once the user's place in
// its lobby is gone.
import { useEffect } from "react";
import { findLobby, isMemberStatus } from "../../domains/lobby";
import { useDataStore, type DataState } from "../../domains/store";
import { inDesktopShell } from "../../shared/platform/shell";
import { lanDisconnectRequest, lanStatusRequest } from "./bridge";
import { isActivePhase, lanEpoch, useLanStore } from "./store";

/** Whether the user still holds a seat in the lobby: true or false when known, undefined when never loaded. */
function membership(data: DataState, lobbyId: number): boolean | undefined {
  const lobby = findLobby(data, lobbyId);
  if (lobby === undefined) return undefined;
  return lobby !== null && isMemberStatus(lobby.myStatus);
}

/** Starts the resume and the membership watch; the returned function ends both. */
export function startLanResume(): () => void {
  let ended = false;
  const unsubscribers: Array<() => void> = [];
  const started = lanEpoch();

  // the watch: a connection whose lobby is gone, or no longer the user's, ends
  unsubscribers.push(
    useDataStore.subscribe((data) => {
      const { lobbyId, phase, disconnect } = useLanStore.getState();
      if (lobbyId === null || !isActivePhase(phase) || !data.lobbiesLoaded) return;
      if (membership(data, lobbyId) === false) void disconnect();
    }),
  );

  const decide = (lobbyId: number, address: string | null) => {
    // a connect or disconnect of the user's own came first: it wins
    if (ended || lanEpoch() !== started) return;
    if (membership(useDataStore.getState(), lobbyId) === true) {
      useLanStore.setState({ lobbyId, address });
      void useLanStore.getState().connect(lobbyId, { resume: true });
    } else {
      lanDisconnectRequest().catch(() => {});
    }
  };

  lanStatusRequest().then(
    (status) => {
      if (ended || status.lobbyId === null || !isActivePhase(status.state)) return;
      const lobbyId = status.lobbyId;
      // only a list the service gave can say the user left the lobby: a failed load decides nothing
      if (useDataStore.getState().lobbiesFetched) {
        decide(lobbyId, status.address);
        return;
      }
      const unsubscribe = useDataStore.subscribe((data) => {
        if (!data.lobbiesFetched) return;
        unsubscribe();
        decide(lobbyId, status.address);
      });
      unsubscribers.push(unsubscribe);
    },
    () => {},
  );

  return () => {
    ended = true;
    unsubscribers.forEach((u) => u());
  };
}

/** Mounted once by the signed-in layout: resume and watch, inside the desktop shell only. */
export function useLanResume(): void {
  useEffect(() => (inDesktopShell ? startLanResume() : undefined), []);
}
