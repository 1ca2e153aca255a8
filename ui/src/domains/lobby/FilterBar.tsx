// The rank and position filters that the meta screen and the player search share.
import { createElement, type ReactNode } from "react";
import { classNames } from "../../shared/text/format";
import { BRACKET_RANKS, rankColor, rankLabel } from "../../shared/text/ranks";
import { FilterChip } from "./parts";
import { POSITIONS, positionIcon, positionLabel } from "./vocab";

const TEXT_ALL_RANKS = "همهٔ رنکها";

/** "All ranks" and one chip per rank from Herald to Immortal; choosing the chosen rank again clears it. */
export function RankChips({ value, onChange }: { value: string | null; onChange: (rank: string | null) => void }) {
  return (
    <div className="flex flex-wrap items-center gap-2">
      <FilterChip active={value === null} onClick={() => onChange(null)}>
        {TEXT_ALL_RANKS}
      </FilterChip>
      {BRACKET_RANKS.map((rank) => (
        <FilterChip
          key={rank}
          active={value === rank}
          colour={rankColor(rank)}
          onClick={() => onChange(value === rank ? null : rank)}
        >
          {rankLabel(rank)}
        </FilterChip>
      ))}
    </div>
  );
}

/** A label and the five position icons; one chosen at a time, choosing it again clears it. */
export function PositionToggle({
  label,
  value,
  onChange,
}: {
  label: string;
  value: string | null;
  onChange: (position: string | null) => void;
}) {
  return (
    <div className="flex items-center gap-2" role="group" aria-label={label}>
      <span className="text-[12px] font-semibold text-text-dim">{label}</span>
      {POSITIONS.map((pos) => {
        const active = value === pos;
        return (
          <button
            key={pos}
            type="button"
            title={positionLabel(pos)}
            aria-label={positionLabel(pos)}
            aria-pressed={active}
            onClick={() => onChange(active ? null : pos)}
            className={classNames(
              "flex h-8 w-8 items-center justify-center rounded-lg border transition-colors",
              active ? "border-primary bg-primary/20 text-accent" : "border-border text-text-dim hover:bg-white/6",
            )}
          >
            {createElement(positionIcon(pos), { size: 16, "aria-hidden": true })}
          </button>
        );
      })}
    </div>
  );
}

interface FilterBarProps {
  rank: string | null;
  onRank: (rank: string | null) => void;
  positionLabel: string;
  position: string | null;
  onPosition: (position: string | null) => void;
  /** what stands beside the positions: a note or one more filter */
  children?: ReactNode;
}

/** The rank chips and, under them, the position toggle with what stands beside it. */
export function FilterBar({ rank, onRank, positionLabel, position, onPosition, children }: FilterBarProps) {
  return (
    <section className="flex flex-col gap-3">
      <RankChips value={rank} onChange={onRank} />
      <div className="flex flex-wrap items-center gap-3">
        <PositionToggle label={positionLabel} value={position} onChange={onPosition} />
        {children}
      </div>
    </section>
  );
}
