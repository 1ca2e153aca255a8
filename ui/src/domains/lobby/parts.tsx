// Small pieces of the lobby screens: filter chips, position pills and the party meter.
import { createElement, type ReactNode } from "react";
import { classNames, toPersianDigits } from "../../shared/text/format";
import { positionIcon, positionLabel } from "./vocab";

interface FilterChipProps {
  active: boolean;
  onClick: () => void;
  colour?: string;
  children: ReactNode;
}

export function FilterChip({ active, onClick, colour, children }: FilterChipProps) {
  return (
    <button
      type="button"
      aria-pressed={active}
      onClick={onClick}
      className={classNames(
        "inline-flex h-8 items-center gap-2 whitespace-nowrap rounded-full border px-3 text-[12px] font-semibold transition-colors",
        active
          ? "border-primary bg-primary/20 text-text"
          : "border-border bg-white/4 text-text-dim hover:bg-white/8 hover:text-text",
      )}
    >
      {colour && <span className="h-2 w-2 rounded-full" style={{ background: colour }} />}
      {children}
    </button>
  );
}

/** A position's icon. */
export function PositionIcon({ position, size = 16 }: { position: string; size?: number }) {
  return createElement(positionIcon(position), { size, "aria-hidden": true });
}

export function PositionChip({ position, muted = false }: { position: string; muted?: boolean }) {
  return (
    <span
      className={classNames(
        "inline-flex items-center gap-1 whitespace-nowrap rounded-full px-2 py-0.5 text-[11px] font-semibold",
        muted ? "bg-white/6 text-text-dim" : "bg-primary/20 text-[#b9b8ff]",
      )}
    >
      <PositionIcon position={position} size={12} />
      {positionLabel(position)}
    </span>
  );
}

const MAX_SEGMENTS = 10;

export function PartyMeter({ memberCount, partySize }: { memberCount: number; partySize: number }) {
  const segments = Math.min(partySize, MAX_SEGMENTS);
  return (
    <div
      className="flex items-center gap-2"
      title={toPersianDigits(memberCount) + " از " + toPersianDigits(partySize) + " نفر"}
    >
      <div className="flex gap-1" aria-hidden>
        {Array.from({ length: segments }, (_, i) => (
          <span
            key={i}
            className={classNames("h-1.5 w-4 rounded-full", i < memberCount ? "bg-primary" : "bg-white/10")}
          />
        ))}
      </div>
      <span className="text-[12px] font-semibold text-text-dim">
        {toPersianDigits(memberCount) + "/" + toPersianDigits(partySize)}
      </span>
    </div>
  );
}
