import { classNames } from "../text/format";
import { rankColor, rankLabel } from "../text/ranks";

export function RankBadge({ rank, className }: { rank: string; className?: string }) {
  const colour = rankColor(rank);
  return (
    <span
      className={classNames(
        "inline-flex items-center gap-1.5 whitespace-nowrap rounded-full px-2 py-0.5 text-[11px] font-semibold",
        className,
      )}
      style={{ color: colour, background: colour + "1f" }}
    >
      <span className="h-1.5 w-1.5 rounded-full" style={{ background: colour }} />
      {rankLabel(rank)}
    </span>
  );
}
