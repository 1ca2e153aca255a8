// What both lobby dialogs share: the save cycle, the start choices, the voice block, the description field and the
// footer.
import { useId, useState, type FormEvent, type ReactNode } from "react";
import type { Lobby } from "../../../domains/lobby";
import { clockTime, toPersianDigits } from "../../../shared/text/format";
import { useRouterStore } from "../../../shared/state/navigation";
import { Dialog } from "../../../shared/ui/Dialog";
import { Button } from "../../../shared/ui/Button";
import { FormSection } from "../../../shared/ui/FormSection";
import { Switch } from "../../../shared/ui/Switch";
import type { RefusalSink } from "../../../shared/platform/action";
import { editLobby } from "../../../domains/lobby/actions";
import { DESCRIPTION_MAX, hasErrors, LINK_MAX, START_NOW, START_UNCHANGED } from "../../../domains/lobby/forms";
import { Choice, StartPicker, VoiceOptionPicker, type StartOption } from "./pickers";
import { gameModeColor, gameModeLabel, type VoiceOption } from "../../../domains/lobby/vocab";

const START_OPTIONS: StartOption[] = [
  { value: 0, label: "همین الان" },
  { value: 30, label: "نیم ساعت دیگه" },
  { value: 60, label: "یه ساعت دیگه" },
];
const LATER_OPTION: StartOption = { value: 120, label: "دو ساعت دیگه" };

/** The start choices; editing adds "unchanged" first, with the current start when the lobby is scheduled. */
function startOptions(withLater: boolean, editing: boolean, startAt: string | null): StartOption[] {
  const options = withLater ? [...START_OPTIONS, LATER_OPTION] : [...START_OPTIONS];
  if (!editing) return options;
  const ms = startAt ? Date.parse(startAt) : NaN;
  const label = Number.isFinite(ms) ? "بدون تغییر (ساعت " + clockTime(ms) + ")" : "بدون تغییر";
  return [{ value: START_UNCHANGED, label }, ...options];
}

/** Cuts what is typed beyond a field's longest length. */
export const cut = (text: string, max: number) => (text.length > max ? text.slice(0, max) : text);

/** A lobby form's description at the start: the edited lobby's own (cut to the longest allowed), else the default. */
export const startDescription = (lobby: Lobby | undefined, fallback: string) =>
  lobby ? cut(lobby.description ?? "", DESCRIPTION_MAX) : fallback;

interface StartAndVoiceSetup {
  voice: VoiceOption;
  link: string;
  /** TeamSpeak is offered, first, when it is on for the service or for the edited room */
  teamspeak: boolean;
  /** the other voice options, in their order */
  voices: readonly VoiceOption[];
  /** "two hours later" is among the start choices */
  later: boolean;
}

/**
 * The start and voice choices of a lobby form, and the voice keys they give. An edit starts from "unchanged" and the
 * lobby's own voice switch; a new lobby starts now, with voice.
 */
export function useStartAndVoice(lobby: Lobby | undefined, setup: StartAndVoiceSetup) {
  const [start, setStart] = useState(lobby ? START_UNCHANGED : START_NOW);
  const [voiceOn, setVoiceOn] = useState(lobby ? lobby.hasVoice : true);
  const [voice, setVoice] = useState(setup.voice);
  const [link, setLink] = useState(setup.link);
  const offered: VoiceOption[] = setup.teamspeak ? ["TEAMSPEAK", ...setup.voices] : [...setup.voices];
  const options = startOptions(setup.later, lobby !== undefined, lobby?.startAt ?? null);
  // With a single option offered there is nothing to pick: that option is the choice.
  const chosen = offered.length < 2 ? offered[0] : voice;
  return {
    start,
    voiceChoice: () => ({
      hasVoice: voiceOn,
      teamspeak: chosen === "TEAMSPEAK",
      link: chosen === "LINK" ? link.trim() : "",
    }),
    fields: { options, start, setStart, voiceOn, setVoiceOn, voice, setVoice, chosen, link, setLink, offered },
  };
}

interface StartAndVoiceProps {
  fields: ReturnType<typeof useStartAndVoice>["fields"];
  linkPlaceholder: string;
}

export function StartAndVoice({ fields: f, linkPlaceholder }: StartAndVoiceProps) {
  const p = {
    options: f.options,
    start: f.start,
    onStart: f.setStart,
    voiceOn: f.voiceOn,
    onVoiceOn: f.setVoiceOn,
    offered: f.offered,
    voice: f.voice,
    onVoice: f.setVoice,
    link: f.link,
    onLink: f.setLink,
    linkPlaceholder,
  };
  const showLink = p.voiceOn && f.chosen === "LINK";
  return (
    <div className="grid grid-cols-2 gap-4">
      <FormSection title="شروع">
        <StartPicker options={p.options} value={p.start} onChange={p.onStart} />
      </FormSection>
      <FormSection title="ویس">
        <div className="flex items-center gap-2 text-[12px]">
          <Switch on={p.voiceOn} onChange={p.onVoiceOn} label="ویس داریم" />
          <span>{p.voiceOn ? "ویس داریم" : "بدون ویس"}</span>
        </div>
        {p.voiceOn && <VoiceOptionPicker offered={p.offered} chosen={p.voice} onChange={p.onVoice} />}
        {showLink && (
          <input
            type="text"
            dir="ltr"
            value={p.link}
            maxLength={LINK_MAX}
            placeholder={p.linkPlaceholder}
            aria-label="لینک ویس"
            onChange={(e) => p.onLink(cut(e.target.value, LINK_MAX))}
            className="field"
          />
        )}
      </FormSection>
    </div>
  );
}

interface DescriptionProps {
  value: string;
  onChange: (text: string) => void;
  error?: string;
  rows: number;
  placeholder?: string;
  counter?: boolean;
}

export function DescriptionField({ value, onChange, error, rows, placeholder, counter }: DescriptionProps) {
  const id = useId();
  return (
    <FormSection title={<label htmlFor={id}>توضیحات</label>} error={error}>
      <textarea
        id={id}
        rows={rows}
        value={value}
        maxLength={DESCRIPTION_MAX}
        placeholder={placeholder}
        dir="auto"
        onChange={(e) => onChange(cut(e.target.value, DESCRIPTION_MAX))}
        className="field resize-none py-2"
      />
      {counter && (
        <span className="self-end text-[11px] text-text-dim">
          {toPersianDigits(value.length) + "/" + toPersianDigits(DESCRIPTION_MAX)}
        </span>
      )}
    </FormSection>
  );
}

interface GameModePickerProps {
  modes: readonly string[];
  value: string;
  onChange: (mode: string) => void;
  className: string;
}

/** The game modes; the chosen one takes the focus when the dialog opens. */
export function GameModePicker({ modes, value, onChange, className }: GameModePickerProps) {
  return (
    <FormSection title="حالت بازی">
      <div className={className}>
        {modes.map((m) => (
          <Choice key={m} on={value === m} autoFocus={value === m} onClick={() => onChange(m)}>
            <span className="h-2 w-2 rounded-full" style={{ background: gameModeColor(m) }} />
            {gameModeLabel(m)}
          </Choice>
        ))}
      </div>
    </FormSection>
  );
}

/**
 * A lobby form's save cycle: the errors show from the first attempt on, a form with errors is not sent, and one save
 * runs at a time. `shown` are the errors to show; `form` goes to `LobbyFormDialog`.
 */
export function useLobbySave<E extends object>(errors: E, save: (refused: RefusalSink) => Promise<void>) {
  const [attempted, setAttempted] = useState(false);
  const [saving, setSaving] = useState(false);
  // the service's refusal, shown beside the buttons until the next attempt
  const [refusal, setRefusal] = useState<string | null>(null);
  const onSubmit = async (e?: FormEvent) => {
    e?.preventDefault();
    setAttempted(true);
    if (hasErrors(errors) || saving) return;
    setSaving(true);
    setRefusal(null);
    try {
      await save(setRefusal);
    } finally {
      setSaving(false);
    }
  };
  const shown: Partial<E> = attempted ? errors : {};
  return { shown, form: { saving, blocked: attempted && hasErrors(errors), refusal, onSubmit } };
}

export type LobbyForm = ReturnType<typeof useLobbySave>["form"];

/**
 * Sends the changes of the edited lobby and closes the dialog when they went through, or creates the lobby and
 * opens it.
 */
export async function saveLobby(
  lobby: Lobby | undefined,
  onClose: () => void,
  changes: () => object,
  create: (refused: RefusalSink) => Promise<number | null>,
  refused: RefusalSink,
): Promise<void> {
  if (lobby) {
    if (await editLobby(lobby.id, changes(), refused)) onClose();
  } else {
    openCreated(await create(refused), onClose);
  }
}

interface LobbyFormDialogProps {
  title: string;
  description: string;
  editing: boolean;
  /** the lobby's details could not be read again: the form says they may be old */
  stale?: boolean;
  form: LobbyForm;
  onClose: () => void;
  children: ReactNode;
}

export const TEXT_ROOM_STALE = "اطلاعات لابی بهروز نشد؛ چیزی که میبینی شاید قدیمی باشه.";

/** The dialog around a lobby form: Enter in the form saves, as the footer's save button does. */
export function LobbyFormDialog({
  title,
  description,
  editing,
  stale = false,
  form,
  onClose,
  children,
}: LobbyFormDialogProps) {
  const { saving, blocked, refusal, onSubmit } = form;
  const formId = useId();
  return (
    <Dialog
      open
      onClose={onClose}
      title={title}
      description={description}
      className="max-w-[640px]"
      footer={
        <>
          <Button type="submit" form={formId} disabled={saving || blocked}>
            {saving ? "یه لحظه…" : editing ? "ذخیرهٔ تغییرات" : "ساخت لابی"}
          </Button>
          <Button variant="ghost" onClick={onClose}>
            انصراف
          </Button>
          {refusal && (
            <p role="alert" className="ms-auto self-center text-[13px] font-semibold text-[#ff8a75]">
              {refusal}
            </p>
          )}
        </>
      }
    >
      <form id={formId} onSubmit={onSubmit} className="flex flex-col gap-5">
        {stale && <StaleNote />}
        {children}
      </form>
    </Dialog>
  );
}

/** Says that what is shown was read before a reload that failed. */
export function StaleNote() {
  return (
    <p role="status" className="rounded-lg border border-warning/40 bg-warning/10 px-3 py-2 text-[12px] leading-5">
      {TEXT_ROOM_STALE}
    </p>
  );
}

/** After a create: close the dialog and open the new lobby. */
function openCreated(id: number | null, onClose: () => void): void {
  if (id === null) return;
  onClose();
  useRouterStore.getState().navigate({ screen: "lobby", lobbyId: id });
}
