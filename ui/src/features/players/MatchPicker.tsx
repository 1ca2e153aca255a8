// A scrolling list of matches to choose one from; the rule decides which may be chosen.
import { mediaUrl } from "../../shared/platform/api";
import { classNames } from "../../shared/text/format";
import { matchTimeLine } from "./format";
import type { MatchChoice } from "./types";

const T = { win: "برد", loss: "باخت" };

interface MatchPickerProps {
  matches: readonly MatchChoice[];
  chosen: number | null;
  onChoose: (matchId: number) => void;
  canChoose: (match: MatchChoice) => boolean;
}

export function MatchPicker({ matches, chosen, onChoose, canChoose }: MatchPickerProps) {
  return (
    <div className="flex max-h-[220px] flex-col gap-1 overflow-y-auto rounded-xl border border-border p-1">
      {matches.map((m) => {
        const allowed = canChoose(m);
        const icon = mediaUrl(m.heroIcon);
        return (
          <button
            key={m.matchId}
            type="button"
            disabled={!allowed}
            aria-pressed={chosen === m.matchId}
            onClick={() => onChoose(m.matchId)}
            className={classNames(
              "flex items-center gap-3 rounded-lg px-2 py-1.5 text-start text-[12px] transition-colors",
              allowed ? "hover:bg-white/6" : "cursor-not-allowed opacity-40",
              chosen === m.matchId && "bg-primary/25 ring-1 ring-primary",
            )}
          >
            {icon ? (
              <img src={icon} alt="" loading="lazy" className="h-7 w-11 rounded bg-surface object-cover" />
            ) : (
              <span className="h-7 w-11 rounded bg-surface" />
            )}
            <span dir="ltr" className="min-w-0 flex-1 truncate text-start font-semibold">
              {m.heroName}
            </span>
            <span className={m.win ? "text-success" : "text-[#ff6b5a]"}>{m.win ? T.win : T.loss}</span>
            <span className="text-text-dim">{matchTimeLine(m.duration, m.startAt)}</span>
          </button>
        );
      })}
    </div>
  );
}
