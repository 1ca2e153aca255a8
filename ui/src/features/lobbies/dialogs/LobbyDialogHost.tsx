// Opens the lobby dialog the settings ask for: editing a known lobby, else creating (LAN in national-internet mode).
// An edit starts from the lobby's room (voice link, network details): until the room is known a dialog of the same
// title says it is being read (with a way out), and when it cannot be read it says so and offers to try again, so
// that a form of empty fields can never overwrite the lobby's details. A room that is known stays with the open
// form even when a later reload fails; the form then says its data may be old.
import { LoaderCircle } from "lucide-react";
import { useEffect, useState } from "react";
import { findLobby } from "../../../domains/lobby";
import { useDataStore } from "../../../domains/store";
import { useSettingsStore } from "../../../shared/state/settings";
import { loadRoom } from "../../../domains/lobby";
import { Button } from "../../../shared/ui/Button";
import { Dialog } from "../../../shared/ui/Dialog";
import { TEXT_TRY_AGAIN } from "../../../shared/ui/ErrorBoundary";
import { LanLobbyDialog } from "./LanLobbyDialog";
import { LobbyDialog } from "./LobbyDialog";

export const TEXT_ROOM_LOADING = "داریم اطلاعات لابی رو میخونیم…";
export const TEXT_ROOM_UNAVAILABLE = "اطلاعات لابی خونده نشد.";

/** Loads the room of the lobby being edited when it is not known yet; gives whether the last try failed. */
function useRoomForEdit(editId: number | null, known: boolean, roomKnown: boolean) {
  const [attempt, setAttempt] = useState(0);
  // the try that failed, so that a new lobby or a new try starts without the failure
  const [failedTry, setFailedTry] = useState<string | null>(null);
  const thisTry = editId + ":" + attempt;
  useEffect(() => {
    if (editId === null || !known || roomKnown) return;
    let current = true;
    void loadRoom(editId).then((read) => {
      if (current && !read) setFailedTry(editId + ":" + attempt);
    });
    return () => {
      current = false;
    };
  }, [editId, known, roomKnown, attempt]);
  return { failed: failedTry === thisTry, retry: () => setAttempt((n) => n + 1) };
}

/** The edit dialog while its room is being read, or after it could not be. */
function RoomWait({
  lan,
  failed,
  retry,
  onClose,
}: {
  lan: boolean;
  failed: boolean;
  retry: () => void;
  onClose: () => void;
}) {
  return (
    <Dialog
      open
      onClose={onClose}
      title={lan ? "ویرایش لابی LAN" : "ویرایش لابی"}
      footer={
        <>
          {failed && <Button onClick={retry}>{TEXT_TRY_AGAIN}</Button>}
          <Button variant="ghost" onClick={onClose}>
            انصراف
          </Button>
        </>
      }
    >
      {failed ? (
        <p role="alert" className="text-[13px] font-semibold text-[#ff8a75]">
          {TEXT_ROOM_UNAVAILABLE}
        </p>
      ) : (
        <p role="status" aria-busy="true" className="flex items-center gap-2 text-[13px] text-text-dim">
          <LoaderCircle size={16} className="shrink-0 animate-spin text-accent" aria-hidden />
          {TEXT_ROOM_LOADING}
        </p>
      )}
    </Dialog>
  );
}

export function LobbyDialogHost() {
  const editId = useSettingsStore((s) => s.editLobbyId);
  const createOpen = useSettingsStore((s) => s.createLobbyOpen);
  const national = useDataStore((s) => s.nationalInternet);
  const lobby = useDataStore((s) => (editId === null ? undefined : findLobby(s, editId)));
  const room = useDataStore((s) => (editId === null ? undefined : s.rooms[editId]));
  const stale = useDataStore((s) => editId !== null && s.staleRooms[editId] === true);
  const settings = useSettingsStore.getState;
  const { failed, retry } = useRoomForEdit(editId, Boolean(lobby), room !== undefined);

  if (editId !== null && lobby) {
    const close = () => settings().setEditLobbyId(null);
    if (!room) return <RoomWait lan={lobby.kind === "LAN"} failed={failed} retry={retry} onClose={close} />;
    return lobby.kind === "LAN" ? (
      <LanLobbyDialog key={"edit-" + editId} lobby={lobby} room={room} stale={stale} onClose={close} />
    ) : (
      <LobbyDialog
        key={"edit-" + editId}
        lobby={lobby}
        roomVoiceLink={room.voiceLink}
        roomTeamspeak={room.teamspeak}
        stale={stale}
        onClose={close}
      />
    );
  }
  if (!createOpen) return null;
  const close = () => settings().setCreateLobbyOpen(false);
  return national ? <LanLobbyDialog key="create-lan" onClose={close} /> : <LobbyDialog key="create" onClose={close} />;
}
