// Creating or editing a LAN lobby. The network details (the password included) are sent to the service, which
// shows them to the lobby's members; the page keeps them only in this form's state.
import { ChevronDown } from "lucide-react";
import { useId, useState } from "react";
import { useDataStore } from "../../../domains/store";
import { type Lobby, type LobbyRoom } from "../../../domains/lobby";
import { classNames, toPersianDigits } from "../../../shared/text/format";
import { FormSection } from "../../../shared/ui/FormSection";
import { useAuthStore } from "../../../shared/state/session";
import { createLanLobby } from "../../../domains/lobby/actions";
import * as parts from "./dialogParts";
import { LINK_MAX, lanEditBody, lanErrors, startTime } from "../../../domains/lobby/forms";
import { readRememberedIsp, rememberIsp } from "../isp";
import { Choice, PositionPicker } from "./pickers";
import {
  isPosition,
  isProvider,
  LAN_GAME_MODES,
  PROVIDERS,
  providerLabel,
  TEAMS,
  teamColor,
  teamLabel,
  type Provider,
} from "../../../domains/lobby/vocab";

export const LAN_DEFAULT_DESCRIPTION = "لابی LAN؛ هر رنکی بیاد، با شبکهٔ مجازی بازی میکنیم.";
export const MIN_CAPACITY = 2;
export const MAX_CAPACITY = 10;

/** The network detail fields, in their order. */
const NETWORK_FIELDS = [
  { key: "lanTool", label: "برنامهٔ شبکهٔ مجازی", placeholder: "مثلاً SoftEther", max: 60, dir: "auto" },
  { key: "lanNetwork", label: "اسم یا آیدی شبکه", placeholder: "اسم شبکه", max: 120, dir: "ltr" },
  { key: "lanPassword", label: "رمز شبکه", placeholder: "اگه رمز داره", max: 120, dir: "ltr" },
  { key: "lanHostAddress", label: "آیپی هاست بازی", placeholder: "مثلاً 10.0.0.5", max: 120, dir: "ltr" },
] as const;
type NetworkKey = (typeof NETWORK_FIELDS)[number]["key"];

export function capacityNote(n: number): string {
  if (n === MAX_CAPACITY) return "۵ به ۵ کامل";
  if (n % 2 === 0) return "مثلاً " + toPersianDigits(n / 2) + " به " + toPersianDigits(n / 2);
  return "هر جور خودتون بخواید؛ با بات هم میشه پرش کرد";
}

interface LanLobbyDialogProps {
  lobby?: Lobby;
  room?: LobbyRoom | null;
  /** the room's last reload failed: what the form starts from may be old */
  stale?: boolean;
  onClose: () => void;
}

export function LanLobbyDialog({ lobby, room, stale = false, onClose }: LanLobbyDialogProps) {
  const editing = lobby !== undefined;
  const teamspeakOn = useDataStore((s) => s.teamspeak);
  const mainPosition = useAuthStore((s) => s.user?.mainPosition ?? null);
  const lowest = editing ? Math.max(MIN_CAPACITY, lobby.memberCount) : MIN_CAPACITY;
  const roomTeamspeak = Boolean(room?.teamspeak);

  const [team, setTeam] = useState("RADIANT");
  const [position, setPosition] = useState(isPosition(mainPosition) ? mainPosition : "POS1");
  const [gameMode, setGameMode] = useState(editing ? lobby.gameMode : "ALL_PICK");
  const [isp, setIsp] = useState<Provider | null>(() =>
    editing && isProvider(lobby.isp) ? lobby.isp : readRememberedIsp(),
  );
  const [autoAccept, setAutoAccept] = useState(editing ? (lobby.autoAccept ?? room?.autoAccept ?? true) : true);
  const [capacity, setCapacity] = useState(editing ? lobby.partySize : MAX_CAPACITY);
  // A new lobby's suggested text ends with a space, so what the host types after it stays a word of its own; the
  // text is trimmed when it is sent.
  const [description, setDescription] = useState(parts.startDescription(lobby, LAN_DEFAULT_DESCRIPTION + " "));
  const [network, setNetwork] = useState<Record<NetworkKey, string>>({
    lanTool: (editing && room?.lan?.tool) || "",
    lanNetwork: (editing && room?.lan?.network) || "",
    lanPassword: (editing && room?.lan?.password) || "",
    lanHostAddress: (editing && room?.lan?.hostAddress) || "",
  });
  const [detailsOpen, setDetailsOpen] = useState(editing);
  const detailsId = useId();

  const sv = parts.useStartAndVoice(lobby, {
    voice: (editing ? roomTeamspeak : teamspeakOn) ? "TEAMSPEAK" : "LINK",
    link: editing ? parts.cut(room?.voiceLink ?? "", LINK_MAX) : "",
    teamspeak: teamspeakOn || (editing && roomTeamspeak),
    voices: ["LINK"],
    later: false,
  });
  const errors = lanErrors({ isp, description });

  const { shown, form } = parts.useLobbySave(errors, async (refused) => {
    if (!isp) return;
    rememberIsp(isp);
    const common = {
      ...sv.voiceChoice(),
      ...network,
      description: description.trim(),
      gameMode,
      isp,
      autoAccept,
      partySize: capacity,
    };
    await parts.saveLobby(
      lobby,
      onClose,
      () => lanEditBody({ ...common, start: sv.start }),
      (r) => createLanLobby({ ...common, hostTeam: team, position, startAt: startTime(sv.start) }, r),
      refused,
    );
  });

  const description_ = editing
    ? "جای بازیکنها رو از خود صفحهٔ لابی عوض کن."
    : toPersianDigits(capacity) + " نفره روی شبکهٔ مجازی، " + (autoAccept ? "باز" : "خصوصی") + "؛ تو میزبانی.";

  return (
    <parts.LobbyFormDialog
      title={editing ? "ویرایش لابی LAN" : "ساخت لابی LAN"}
      description={description_}
      editing={editing}
      stale={stale}
      form={form}
      onClose={onClose}
    >
      {!editing && (
        <div className="grid grid-cols-[auto_1fr] gap-4">
          <FormSection title="تیم تو">
            <div className="flex gap-1.5">
              {TEAMS.map((t) => (
                <Choice key={t} on={team === t} onClick={() => setTeam(t)}>
                  <span className="h-2 w-2 rounded-full" style={{ background: teamColor(t) }} />
                  {teamLabel(t)}
                </Choice>
              ))}
            </div>
          </FormSection>
          <FormSection title="پوزیشن خودت">
            <PositionPicker selected={[position]} onToggle={(p) => isPosition(p) && setPosition(p)} />
          </FormSection>
        </div>
      )}
      <div className="grid grid-cols-2 gap-4">
        <FormSection title="نوع لابی">
          <div className="flex flex-col gap-1.5">
            {[
              { on: true, label: "باز", hint: "هر کی بیاد مستقیم میشینه؛ زود پر میشه و «بازی سریع» پیداش میکنه." },
              { on: false, label: "خصوصی", hint: "فقط با درخواست؛ خودت قبول میکنی کی بیاد." },
            ].map((o) => (
              <button
                key={o.label}
                type="button"
                aria-pressed={autoAccept === o.on}
                onClick={() => setAutoAccept(o.on)}
                className={classNames(
                  "flex flex-col items-start gap-0.5 rounded-lg border px-3 py-2 text-start transition-colors",
                  autoAccept === o.on ? "border-primary bg-primary/15" : "border-border bg-white/4",
                )}
              >
                <span className="text-[12px] font-bold">{o.label}</span>
                <span className="text-[11px] leading-5 text-text-dim">{o.hint}</span>
              </button>
            ))}
          </div>
        </FormSection>
        <FormSection title="ظرفیت">
          <div className="flex flex-wrap gap-1">
            {Array.from({ length: MAX_CAPACITY - MIN_CAPACITY + 1 }, (_, i) => i + MIN_CAPACITY).map((n) => (
              <Choice
                key={n}
                on={capacity === n}
                disabled={n < lowest}
                className="w-9 px-0"
                onClick={() => setCapacity(n)}
              >
                {toPersianDigits(n)}
              </Choice>
            ))}
          </div>
          <p className="text-[11px] text-text-dim">{capacityNote(capacity)}</p>
        </FormSection>
      </div>
      <parts.GameModePicker
        modes={LAN_GAME_MODES}
        value={gameMode}
        onChange={setGameMode}
        className="grid grid-cols-3 gap-1.5"
      />
      <FormSection title="اپراتور اینترنتت" error={shown.isp}>
        <div className="flex flex-wrap gap-1.5">
          {PROVIDERS.map((p) => (
            <Choice key={p} on={isp === p} className="h-8" onClick={() => setIsp(p)}>
              {providerLabel(p)}
            </Choice>
          ))}
        </div>
      </FormSection>
      <parts.StartAndVoice fields={sv.fields} linkPlaceholder="لینک گروه یا اتاق صوتی (اختیاری)" />
      <section className="flex flex-col gap-3">
        <button
          type="button"
          aria-expanded={detailsOpen}
          aria-controls={detailsId}
          onClick={() => setDetailsOpen(!detailsOpen)}
          className="flex items-center gap-2 text-[13px] font-bold text-text-dim hover:text-text"
        >
          <ChevronDown
            size={16}
            aria-hidden
            className={classNames("transition-transform", !detailsOpen && "rotate-90")}
          />
          اطلاعات شبکهٔ مجازی
          <span className="text-[11px] font-normal">(اختیاری؛ فقط اعضا میبینن)</span>
        </button>
        {detailsOpen && (
          <div id={detailsId} className="grid grid-cols-2 gap-3">
            {NETWORK_FIELDS.map((f) => (
              <label key={f.key} className="flex flex-col gap-1 text-[12px] text-text-dim">
                {f.label}
                <input
                  type="text"
                  dir={f.dir}
                  value={network[f.key]}
                  maxLength={f.max}
                  placeholder={f.placeholder}
                  autoComplete="off"
                  spellCheck={false}
                  onChange={(e) => setNetwork({ ...network, [f.key]: parts.cut(e.target.value, f.max) })}
                  className="field"
                />
              </label>
            ))}
          </div>
        )}
      </section>
      <parts.DescriptionField value={description} onChange={setDescription} error={shown.description} rows={2} />
    </parts.LobbyFormDialog>
  );
}
