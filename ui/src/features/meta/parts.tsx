// Small view pieces of the meta screens.
import { Search } from "lucide-react";
import type { ReactNode } from "react";
import { formatPersianNumber } from "../../shared/format";
import { winRateBarWidth } from "./heroes";

const PERCENT = "٪";

/** A percentage with its bar; the bar is as wide as `width`, or as the win-rate rule gives. */
export function RateBar({ rate, tone, width }: { rate: number; tone?: string; width?: number }) {
  return (
    <span className="flex flex-col gap-1">
      <span className="text-[12px] font-bold" style={tone ? { color: tone } : undefined}>
        {formatPersianNumber(rate) + PERCENT}
      </span>
      <span className="h-1 w-full overflow-hidden rounded-full bg-white/8">
        <span
          className="block h-full rounded-full"
          style={{ width: `${width ?? winRateBarWidth(rate)}%`, background: tone ?? "var(--color-text-dim)" }}
        />
      </span>
    </span>
  );
}

export function EmptyState({ title, text, children }: { title: string; text?: string; children?: ReactNode }) {
  return (
    <div className="flex flex-col items-center gap-2 rounded-2xl border border-dashed border-border p-10 text-center">
      <p className="text-[14px] font-bold">{title}</p>
      {text ? <p className="text-[12px] text-text-dim">{text}</p> : null}
      {children}
    </div>
  );
}

interface SearchHeaderProps {
  picture: string;
  kicker: string;
  title: string;
  line: string;
  placeholder: string;
  value: string;
  onChange: (text: string) => void;
}

/** The top card of a search screen: picture, kicker, title, a line of text and the search box. */
export function SearchHeader({ picture, kicker, title, line, placeholder, value, onChange }: SearchHeaderProps) {
  return (
    <header className="relative overflow-hidden rounded-2xl border border-border bg-surface-alt p-6">
      <img
        src={picture}
        alt=""
        className="pointer-events-none absolute inset-y-0 end-0 h-full w-1/2 object-cover opacity-60"
      />
      <div className="relative flex max-w-[560px] flex-col gap-2">
        <span className="text-[12px] font-bold text-accent">{kicker}</span>
        <h1 className="text-[22px] font-black">{title}</h1>
        <p className="text-[13px] leading-6 text-text-dim">{line}</p>
        <label className="mt-2 flex h-10 items-center gap-2 rounded-lg border border-border bg-black/30 px-3">
          <Search size={16} className="text-text-dim" aria-hidden />
          <input
            type="search"
            value={value}
            onChange={(e) => onChange(e.target.value)}
            placeholder={placeholder}
            aria-label={placeholder}
            dir="auto"
            className="min-w-0 flex-1 bg-transparent text-[13px] outline-none"
          />
        </label>
      </div>
    </header>
  );
}
