// Form pickers of the lobby dialogs: positions, voice options, and one-of-several choice chips.
import { Headphones, Link } from "lucide-react";
import type { ReactNode } from "react";
import { classNames } from "../../../shared/text/format";
import { PositionIcon } from "../../../domains/lobby/parts";
import { POSITIONS, positionLabel, VOICE_OPTION_LABELS, type VoiceOption } from "../../../domains/lobby/vocab";

const chip = (on: boolean) =>
  classNames(
    "inline-flex items-center justify-center gap-2 rounded-lg border px-3 text-[12px] font-semibold transition-colors disabled:cursor-not-allowed disabled:opacity-40",
    on ? "border-primary bg-primary/20 text-text" : "border-border bg-white/4 text-text-dim hover:text-text",
  );

interface ChoiceProps {
  on: boolean;
  onClick: () => void;
  disabled?: boolean;
  autoFocus?: boolean;
  className?: string;
  label?: string;
  children: ReactNode;
}

/** A pressable chip that shows whether it is chosen. */
export function Choice({ on, onClick, disabled, autoFocus, className, label, children }: ChoiceProps) {
  return (
    <button
      type="button"
      aria-pressed={on}
      aria-label={label}
      disabled={disabled}
      data-autofocus={autoFocus ? "" : undefined}
      onClick={onClick}
      className={classNames(chip(on), "h-9", className)}
    >
      {children}
    </button>
  );
}

interface PositionPickerProps {
  selected: readonly string[];
  disabled?: readonly string[];
  onToggle: (position: string) => void;
}

export function PositionPicker({ selected, disabled = [], onToggle }: PositionPickerProps) {
  return (
    <div className="grid grid-cols-5 gap-1.5">
      {POSITIONS.map((p) => {
        return (
          <button
            key={p}
            type="button"
            aria-pressed={selected.includes(p)}
            disabled={disabled.includes(p)}
            onClick={() => onToggle(p)}
            className={classNames(chip(selected.includes(p)), "h-14 flex-col gap-1 px-1 text-[11px]")}
          >
            <PositionIcon position={p} size={16} />
            {positionLabel(p)}
          </button>
        );
      })}
    </div>
  );
}

/** The game platform's logo. */
function SteamIcon({ size = 16 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} aria-hidden>
      <circle cx="12" cy="12" r="10" />
      <circle cx="15.5" cy="9" r="2.5" />
      <circle cx="8.5" cy="15.5" r="1.8" />
      <path d="m13.6 10.6-3.6 3.6" />
    </svg>
  );
}

const VOICE_ICONS: Record<VoiceOption, ReactNode> = {
  TEAMSPEAK: <Headphones size={16} aria-hidden />,
  STEAM: <SteamIcon />,
  LINK: <Link size={16} aria-hidden />,
};

const VOICE_HINTS: Partial<Record<VoiceOption, string>> = {
  TEAMSPEAK: "یه چنل رمزدار فقط برای همین پارتی؛ اعضا با «ورود به ویس» مستقیم واردش میشن و کس دیگهای نمیتونه بیاد تو.",
  STEAM: "لینک گروه استیم وارکولین گذاشته میشه تا اونجا ویس بسازید.",
};

interface VoiceOptionPickerProps {
  offered: readonly VoiceOption[];
  chosen: VoiceOption;
  onChange: (option: VoiceOption) => void;
}

export function VoiceOptionPicker({ offered, chosen, onChange }: VoiceOptionPickerProps) {
  if (offered.length < 2) return null;
  const hint = VOICE_HINTS[chosen];
  return (
    <div className="flex flex-col gap-2">
      <div className={classNames("grid gap-1.5", offered.length === 3 ? "grid-cols-3" : "grid-cols-2")}>
        {offered.map((o) => (
          <Choice key={o} on={chosen === o} onClick={() => onChange(o)}>
            {VOICE_ICONS[o]}
            {VOICE_OPTION_LABELS[o]}
          </Choice>
        ))}
      </div>
      {hint && <p className="text-[11px] leading-5 text-text-dim">{hint}</p>}
    </div>
  );
}

export interface StartOption {
  value: number;
  label: string;
}

interface StartPickerProps {
  options: readonly StartOption[];
  value: number;
  onChange: (value: number) => void;
}

/** The start time as radio choices. */
export function StartPicker({ options, value, onChange }: StartPickerProps) {
  return (
    <div role="radiogroup" className="flex flex-col gap-1.5">
      {options.map((o) => (
        <label key={o.value} className="flex cursor-pointer items-center gap-2 text-[12px]">
          <input
            type="radio"
            name="lobby-start"
            checked={value === o.value}
            onChange={() => onChange(o.value)}
            className="accent-[var(--color-primary)]"
          />
          {o.label}
        </label>
      ))}
    </div>
  );
}
