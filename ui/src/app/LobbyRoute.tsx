// The lobby screen as the frame shows it: the lobbies' room composed with the LAN connection's network panel, so
// that neither feature imports the other. Loaded with the screen, as the router's other screens are.
import { LanNetworkPanel } from "../features/lan/LanNetworkPanel";
import { LobbyScreen } from "../features/lobbies/room/LobbyScreen";

export function LobbyRoute({ lobbyId }: { lobbyId: number }) {
  return <LobbyScreen lobbyId={lobbyId} networkPanel={LanNetworkPanel} />;
}
