// Opens the lobby dialog the settings ask for: editing a known lobby, else creating (LAN in national-internet mode).
import { findLobby, useDataStore } from "../../shared/data";
import { useSettingsStore } from "../settings";
import { LanLobbyDialog } from "./LanLobbyDialog";
import { LobbyDialog } from "./LobbyDialog";

export function LobbyDialogHost() {
  const editId = useSettingsStore((s) => s.editLobbyId);
  const createOpen = useSettingsStore((s) => s.createLobbyOpen);
  const national = useDataStore((s) => s.nationalInternet);
  const lobby = useDataStore((s) => (editId === null ? undefined : findLobby(s, editId)));
  const room = useDataStore((s) => (editId === null ? undefined : s.rooms[editId]));
  const settings = useSettingsStore.getState;

  if (editId !== null && lobby) {
    const close = () => settings().setEditLobbyId(null);
    return lobby.kind === "LAN" ? (
      <LanLobbyDialog key={"edit-" + editId} lobby={lobby} room={room} onClose={close} />
    ) : (
      <LobbyDialog
        key={"edit-" + editId}
        lobby={lobby}
        roomVoiceLink={room?.voiceLink}
        roomTeamspeak={room?.teamspeak}
        onClose={close}
      />
    );
  }
  if (!createOpen) return null;
  const close = () => settings().setCreateLobbyOpen(false);
  return national ? <LanLobbyDialog key="create-lan" onClose={close} /> : <LobbyDialog key="create" onClose={close} />;
}
