import { useEffect, useState, type ComponentType } from "react";
import { findLobby, isMemberStatus, type Lobby, type LobbyRoom } from "../../../domains/lobby";
import { useDataStore } from "../../../domains/store";
import { BackLink } from "../../../shared/ui/BackLink";
import { Button } from "../../../shared/ui/Button";
import { TEXT_TRY_AGAIN } from "../../../shared/ui/ErrorBoundary";
import { useRelayPingStore } from "../../../domains/lobby/relayPing";
import { dropRoom, loadLobby, loadRoom } from "../../../domains/lobby";
import { LanRoom } from "./LanRoom";
import { LobbyChat } from "./LobbyChat";
import { LobbyDetails } from "./LobbyDetails";
import { ExpiryBanner, LobbyHeader } from "./LobbyHeader";
import { ManualNetworkCard } from "./ManualNetworkCard";
import { RequestsPanel } from "./RequestsPanel";
import { SeatGrid } from "./SeatGrid";
import { StaleNote } from "../dialogs/dialogParts";

/** How often an involved user's LAN room is reloaded while the one-click network is on. */
export const LAN_ROOM_RELOAD_MS = 5_000;

const ENDED = ["EXPIRED", "CANCELLED", "COMPLETED"];
const isInvolved = (lobby: Lobby | null | undefined) =>
  lobby !== null && lobby !== undefined && ["HOST", "ACCEPTED", "INVITED"].includes(lobby.myStatus ?? "");

/** Loads the lobby and its room; gives the first load's failure text (null while none) and a retry. */
function useRoomLoading(
  lobbyId: number,
  lobby: Lobby | null | undefined,
): { failure: string | null; retry: () => void } {
  const involved = isInvolved(lobby);
  const lanNetwork = useDataStore((s) => s.lanNetwork);
  const isLan = lobby?.kind === "LAN";
  const memberCount = lobby?.memberCount;
  const pendingCount = lobby?.pendingCount;

  const [failure, setFailure] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    let current = true;
    void loadLobby(lobbyId).then((failed) => {
      if (current) setFailure(failed);
    });
    return () => {
      current = false;
    };
  }, [lobbyId, attempt]);

  // A user who is no longer in the lobby sees what the lobby record says, not the members read while in it.
  const known = lobby !== undefined;
  useEffect(() => {
    if (involved) void loadRoom(lobbyId);
    else if (known) dropRoom(lobbyId);
  }, [lobbyId, involved, known, memberCount, pendingCount]);

  useEffect(() => {
    if (!isLan || !lanNetwork) return;
    if (!involved) {
      void useRelayPingStore.getState().probe();
      return;
    }
    const timer = setInterval(() => void loadRoom(lobbyId), LAN_ROOM_RELOAD_MS);
    return () => clearInterval(timer);
  }, [lobbyId, isLan, lanNetwork, involved]);

  const retry = () => {
    setFailure(null);
    setAttempt((n) => n + 1);
  };
  return { failure, retry };
}

/** The one-click network's panel, shown to a LAN lobby's members when the lobby runs the network. */
export type NetworkPanel = ComponentType<{ lobby: Lobby; room: LobbyRoom }>;

export interface LobbyScreenProps {
  lobbyId: number;
  /** given by the frame, which composes this screen with the LAN connection's panel */
  networkPanel: NetworkPanel;
}

/** One lobby: its seats or LAN room, requests, chat, network and details. */
export function LobbyScreen({ lobbyId, networkPanel: LanNetworkPanel }: LobbyScreenProps) {
  const lobby = useDataStore((s) => findLobby(s, lobbyId));
  const room = useDataStore((s) => s.rooms[lobbyId]);
  const stale = useDataStore((s) => s.staleRooms[lobbyId] === true);
  const { failure, retry } = useRoomLoading(lobbyId, lobby);

  if (lobby === undefined && failure !== null) {
    return (
      <div className="screen-in flex h-full flex-col items-center justify-center gap-3 p-6 text-center">
        <p role="alert" className="text-[14px] font-semibold">
          {failure}
        </p>
        <Button onClick={retry}>{TEXT_TRY_AGAIN}</Button>
        <BackLink label="برگشت به لابیها" fallback={{ screen: "lobbies" }} />
      </div>
    );
  }
  if (lobby === undefined) {
    return (
      <div className="p-6" aria-label="در حال بارگذاری">
        <div className="skeleton h-40 rounded-2xl" />
      </div>
    );
  }
  if (lobby === null || ENDED.includes(lobby.status)) {
    return (
      <div className="screen-in flex h-full flex-col items-center justify-center gap-2 p-6 text-center">
        <h2 className="text-[17px] font-bold">این لابی دیگه فعال نیست.</h2>
        <p className="text-[13px] text-text-dim">میزبان بستش یا وقتش تموم شده.</p>
        <BackLink label="برگشت به لابیها" fallback={{ screen: "lobbies" }} />
      </div>
    );
  }

  const isLan = lobby.kind === "LAN";
  const lanMember = isLan && isMemberStatus(lobby.myStatus) && room?.kind === "LAN";
  return (
    <div className="screen-in flex h-full flex-col gap-4 overflow-y-auto p-6 *:shrink-0">
      <div>
        <BackLink label="لابیها" fallback={{ screen: "lobbies" }} />
      </div>
      <LobbyHeader lobby={lobby} />
      {stale && room && <StaleNote />}
      {lobby.canExtend && <ExpiryBanner lobby={lobby} />}
      {isLan ? <LanRoom lobby={lobby} room={room} /> : <SeatGrid lobby={lobby} room={room} />}
      <div className="grid grid-cols-1 gap-4 lg:grid-cols-2">
        <LobbyChat lobby={lobby} />
        <div className="flex flex-col gap-4">
          {lobby.myStatus === "HOST" && room && <RequestsPanel lobby={lobby} room={room} />}
          {lanMember &&
            (room.lanNetwork ? (
              <>
                <LanNetworkPanel lobby={lobby} room={room} />
                <ManualNetworkCard lobby={lobby} room={room} secondary />
              </>
            ) : (
              <ManualNetworkCard lobby={lobby} room={room} secondary={false} />
            ))}
          <LobbyDetails lobby={lobby} room={room} />
        </div>
      </div>
    </div>
  );
}
