// Creating or editing a standard lobby.
import { useState } from "react";
import { useDataStore } from "../../../domains/store";
import { type Lobby } from "../../../domains/lobby";
import { toPersianDigits } from "../../../shared/text/format";
import { FormSection } from "../../../shared/ui/FormSection";
import { useAuthStore } from "../../../shared/state/session";
import { createLobby } from "../../../domains/lobby/actions";
import * as parts from "./dialogParts";
import { standardEditBody, standardErrors, startTime } from "../../../domains/lobby/forms";
import { Choice, PositionPicker } from "./pickers";
import { isSteamVoiceLink } from "../../../shared/platform/voiceLink";
import {
  GAME_MODES,
  isPosition,
  POSITIONS,
  REGIONS,
  regionLabel,
  type VoiceOption,
} from "../../../domains/lobby/vocab";

interface LobbyDialogProps {
  /** the lobby being edited; none when creating */
  lobby?: Lobby;
  roomVoiceLink?: string | null;
  roomTeamspeak?: boolean;
  /** the room's last reload failed: what the form starts from may be old */
  stale?: boolean;
  onClose: () => void;
}

const inPositionOrder = (list: readonly string[]) => POSITIONS.filter((p) => list.includes(p));

function startVoice(
  editing: boolean,
  teamspeakOn: boolean,
  roomTeamspeak: boolean,
  link: string | null | undefined,
): VoiceOption {
  if (!editing) return teamspeakOn ? "TEAMSPEAK" : "STEAM";
  if (roomTeamspeak) return "TEAMSPEAK";
  return link && !isSteamVoiceLink(link) ? "LINK" : "STEAM";
}

export function LobbyDialog({ lobby, roomVoiceLink, roomTeamspeak = false, stale = false, onClose }: LobbyDialogProps) {
  const editing = lobby !== undefined;
  const teamspeakOn = useDataStore((s) => s.teamspeak);
  const mainPosition = useAuthStore((s) => s.user?.mainPosition ?? null);
  const ownStart = editing ? lobby.hostPosition : isPosition(mainPosition) ? mainPosition : "POS1";

  const [gameMode, setGameMode] = useState(editing ? lobby.gameMode : "RANKED_ALL_PICK");
  const [regions, setRegions] = useState<string[]>(editing ? lobby.regions : ["EU_WEST"]);
  const [position, setPosition] = useState(ownStart);
  const [needed, setNeeded] = useState<string[]>(
    editing ? lobby.neededPositions : POSITIONS.filter((p) => p !== ownStart),
  );
  const [description, setDescription] = useState(parts.startDescription(lobby, ""));
  const sv = parts.useStartAndVoice(lobby, {
    voice: startVoice(editing, teamspeakOn, roomTeamspeak, roomVoiceLink),
    link: editing && roomVoiceLink && !isSteamVoiceLink(roomVoiceLink) ? roomVoiceLink : "",
    teamspeak: teamspeakOn || (editing && roomTeamspeak),
    voices: ["STEAM", "LINK"],
    later: true,
  });
  const errors = standardErrors(
    { regions, neededPositions: needed, description },
    editing ? lobby.memberCount : undefined,
  );

  const toggle = (list: string[], code: string) =>
    list.includes(code) ? list.filter((c) => c !== code) : [...list, code];

  const { shown, form } = parts.useLobbySave(errors, (refused) => {
    const voiceChoice = sv.voiceChoice();
    const neededPositions = inPositionOrder(needed);
    const regionList = REGIONS.filter((r) => regions.includes(r));
    const common = { ...voiceChoice, description: description.trim(), gameMode, regions: regionList, position };
    return parts.saveLobby(
      lobby,
      onClose,
      () => standardEditBody({ ...common, neededPositions, start: sv.start }),
      (r) => createLobby({ ...common, neededPositions, startAt: startTime(sv.start) }, r),
      refused,
    );
  });

  return (
    <parts.LobbyFormDialog
      title={editing ? "ویرایش لابی" : "ساخت لابی"}
      description={"یه پارتی " + toPersianDigits(needed.length + 1) + " نفره؛ تو میزبانی."}
      editing={editing}
      stale={stale}
      form={form}
      onClose={onClose}
    >
      <parts.GameModePicker
        modes={GAME_MODES}
        value={gameMode}
        onChange={setGameMode}
        className="grid grid-cols-2 gap-1.5"
      />
      <FormSection title="سرور" error={shown.regions}>
        <div className="flex flex-wrap gap-1.5">
          {REGIONS.map((r) => (
            <Choice key={r} on={regions.includes(r)} onClick={() => setRegions(toggle(regions, r))}>
              {regionLabel(r)}
            </Choice>
          ))}
        </div>
      </FormSection>
      <FormSection title="پوزیشن خودت">
        <PositionPicker
          selected={[position]}
          onToggle={(p) => {
            setPosition(p);
            setNeeded((n) => n.filter((x) => x !== p));
          }}
        />
      </FormSection>
      <FormSection title="دنبال چه پوزیشنهایی هستی؟" error={shown.needed}>
        <PositionPicker selected={needed} disabled={[position]} onToggle={(p) => setNeeded(toggle(needed, p))} />
      </FormSection>
      <parts.StartAndVoice fields={sv.fields} linkPlaceholder="لینک دیسکورد یا… (خالی = گروه استیم)" />
      <parts.DescriptionField
        value={description}
        onChange={setDescription}
        error={shown.description}
        rows={3}
        counter
        placeholder="مثلاً: دنبال ساپورت با ویس، شبها از ساعت ۱۰"
      />
    </parts.LobbyFormDialog>
  );
}
