import { classNames, toPersianDigits } from "../text/format";

export type PingLevel = "good" | "ok" | "bad";

export const pingLevel = (ms: number): PingLevel => (ms < 70 ? "good" : ms < 130 ? "ok" : "bad");

const LEVEL_STYLES: Record<PingLevel, { text: string; dot: string; bg: string }> = {
  good: {
    text: "var(--color-success)",
    dot: "var(--color-success)",
    bg: "color-mix(in srgb, var(--color-success) 15%, transparent)",
  },
  ok: {
    text: "var(--color-warning)",
    dot: "var(--color-warning)",
    bg: "color-mix(in srgb, var(--color-warning) 15%, transparent)",
  },
  bad: { text: "#ff8a75", dot: "var(--color-danger)", bg: "color-mix(in srgb, var(--color-danger) 20%, transparent)" },
};

interface PingBadgeProps {
  ms: number;
  /** a rough value, shown with a leading ~ */
  rough?: boolean;
  className?: string;
}

export function PingBadge({ ms, rough = false, className }: PingBadgeProps) {
  const style = LEVEL_STYLES[pingLevel(ms)];
  return (
    <span
      title="پینگ"
      dir="ltr"
      className={classNames(
        "inline-flex items-center gap-1 whitespace-nowrap rounded-full px-2 py-0.5 text-[11px] font-semibold",
        className,
      )}
      style={{ color: style.text, background: style.bg }}
    >
      <span className="h-1.5 w-1.5 rounded-full" style={{ background: style.dot }} />
      {(rough ? "~" : "") + toPersianDigits(Math.round(ms)) + "ms"}
    </span>
  );
}
