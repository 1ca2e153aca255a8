import { classNames } from "../../shared/text/format";
import { meterPercent, type StatTileView } from "./format";
import { TONE_COLOURS } from "./vocab";

/** One figure of the profile: label and caption, the value large, and a meter when it has one. */
export function StatTile({ tile }: { tile: StatTileView }) {
  const colour = tile.tone ? TONE_COLOURS[tile.tone] : undefined;
  return (
    <div className="flex flex-col gap-2 rounded-2xl border border-border bg-surface-alt p-4">
      <div className="flex items-baseline justify-between gap-2 text-[12px]">
        <span className="font-semibold text-text-dim">{tile.label}</span>
        <span className={classNames(!colour && "text-text-dim")} style={colour ? { color: colour } : undefined}>
          {tile.caption}
        </span>
      </div>
      <span className="text-[24px] font-black" style={colour ? { color: colour } : undefined}>
        {tile.value}
      </span>
      {tile.meter !== null ? (
        <span className="h-1.5 overflow-hidden rounded-full bg-white/8">
          <span
            className="block h-full rounded-full"
            style={{ width: `${meterPercent(tile.meter)}%`, background: colour ?? TONE_COLOURS.success }}
          />
        </span>
      ) : null}
    </div>
  );
}
