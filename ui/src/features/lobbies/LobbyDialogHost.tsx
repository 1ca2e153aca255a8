// Opens the lobby dialog the settings ask for: editing a known lobby, else creating (LAN in national-internet mode).
// An edit starts from the lobby's room (voice link, network details): until the room is known the dialog waits
// for it, and when it cannot be loaded the edit is dropped with a word to the player, so that a form of empty
// fields can never overwrite the lobby's details.
import { useEffect } from "react";
import { findLobby, useDataStore } from "../../shared/data";
import { showToast } from "../../shared/toast";
import { useSettingsStore } from "../../shared/settings";
import { loadRoom } from "../../shared/lobby";
import { LanLobbyDialog } from "./LanLobbyDialog";
import { LobbyDialog } from "./LobbyDialog";

export const TEXT_ROOM_UNAVAILABLE = "اطلاعات لابی خونده نشد؛ یه لحظه دیگه دوباره «ویرایش» رو بزن.";

/** Loads the room of the lobby being edited when it is not known yet; a failed load ends the edit. */
function useRoomForEdit(editId: number | null, known: boolean, roomKnown: boolean): void {
  useEffect(() => {
    if (editId === null || !known || roomKnown) return;
    let current = true;
    void loadRoom(editId).then(() => {
      if (!current || useDataStore.getState().rooms[editId]) return;
      if (useSettingsStore.getState().editLobbyId !== editId) return;
      useSettingsStore.getState().setEditLobbyId(null);
      showToast("error", TEXT_ROOM_UNAVAILABLE);
    });
    return () => {
      current = false;
    };
  }, [editId, known, roomKnown]);
}

export function LobbyDialogHost() {
  const editId = useSettingsStore((s) => s.editLobbyId);
  const createOpen = useSettingsStore((s) => s.createLobbyOpen);
  const national = useDataStore((s) => s.nationalInternet);
  const lobby = useDataStore((s) => (editId === null ? undefined : findLobby(s, editId)));
  const room = useDataStore((s) => (editId === null ? undefined : s.rooms[editId]));
  const settings = useSettingsStore.getState;
  useRoomForEdit(editId, Boolean(lobby), room !== undefined);

  if (editId !== null && lobby) {
    if (!room) return null;
    const close = () => settings().setEditLobbyId(null);
    return lobby.kind === "LAN" ? (
      <LanLobbyDialog key={"edit-" + editId} lobby={lobby} room={room} onClose={close} />
    ) : (
      <LobbyDialog
        key={"edit-" + editId}
        lobby={lobby}
        roomVoiceLink={room.voiceLink}
        roomTeamspeak={room.teamspeak}
        onClose={close}
      />
    );
  }
  if (!createOpen) return null;
  const close = () => settings().setCreateLobbyOpen(false);
  return national ? <LanLobbyDialog key="create-lan" onClose={close} /> : <LobbyDialog key="create" onClose={close} />;
}
