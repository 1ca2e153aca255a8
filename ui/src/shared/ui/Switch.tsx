import { classNames } from "../text/format";

interface SwitchProps {
  on: boolean;
  onChange: (on: boolean) => void;
  label: string;
  disabled?: boolean;
}

export function Switch({ on, onChange, label, disabled }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      disabled={disabled}
      onClick={() => onChange(!on)}
      className={classNames(
        "relative inline-flex h-6 w-11 shrink-0 items-center rounded-full transition-colors disabled:opacity-50",
        on ? "bg-primary" : "bg-white/15",
      )}
    >
      <span
        className={classNames(
          "absolute top-1 h-4 w-4 rounded-full bg-white transition-all",
          on ? "start-6" : "start-1",
        )}
      />
    </button>
  );
}
