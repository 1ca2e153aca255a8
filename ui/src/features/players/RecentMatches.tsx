// The profile's recent matches and most played heroes.
import { RefreshCw } from "lucide-react";
import { classNames, toPersianDigits } from "../../shared/text/format";
import { HeroPortrait } from "../../shared/ui/HeroPortrait";
import { GOOD_WIN_RATE, matchTimeLine, percentText, winsLine } from "./format";
import type { HeroPlayed, RecentMatch } from "./types";

const T = {
  recent: "مچهای اخیر",
  refreshHint: "گرفتن آمار تازه از OpenDota",
  refresh: "بهروزرسانی آمار",
  noMatches: "مچی ثبت نشده.",
  win: "برد",
  loss: "باخت",
  kda: "کشتن / مرگ / کمک",
  top: "هیروهای اصلی",
  noHeroes: "هنوز دادهای نیست.",
  games: " مچ",
};

const MATCHES_SHOWN = 10;
const HEROES_SHOWN = 6;
const LOSS_COLOUR = "#ff6b5a";

export function RecentMatches({
  matches,
  syncable,
  syncing,
  onRefresh,
}: {
  matches: readonly RecentMatch[];
  syncable: boolean;
  syncing: boolean;
  onRefresh: () => void;
}) {
  return (
    <section className="flex min-w-0 flex-1 flex-col gap-3 rounded-2xl border border-border bg-surface-alt p-4">
      <header className="flex items-center gap-3">
        <h2 className="text-[15px] font-bold">{T.recent}</h2>
        {matches.length > 0 ? <span className="text-[12px] text-text-dim">{winsLine(matches)}</span> : null}
        <span className="flex-1" />
        {syncable ? <RefreshButton syncing={syncing} onClick={onRefresh} /> : null}
      </header>
      {matches.length === 0 ? (
        <p className="text-[13px] text-text-dim">{T.noMatches}</p>
      ) : (
        <ul className="flex flex-col gap-1.5">
          {matches.slice(0, MATCHES_SHOWN).map((m) => (
            <li key={m.matchId} className="flex items-center gap-3 rounded-lg bg-white/3 py-1.5 pe-3">
              <span
                className="h-9 w-1 rounded-full"
                style={{ background: m.win ? "var(--color-success)" : LOSS_COLOUR }}
              />
              <HeroPortrait name={m.heroName} img={m.heroImg} size={30} />
              <span className="min-w-0 flex-1">
                <span dir="ltr" className="block truncate text-start text-[13px] font-semibold">
                  {m.heroName}
                </span>
                <span className="block text-[11px] text-text-dim">{matchTimeLine(m.duration, m.startAt)}</span>
              </span>
              <span className={classNames("text-[12px] font-bold", m.win ? "text-success" : "text-[#ff6b5a]")}>
                {m.win ? T.win : T.loss}
              </span>
              <span dir="ltr" title={T.kda} className="w-20 text-end text-[12px] font-semibold">
                {toPersianDigits(m.kills)}/<span style={{ color: LOSS_COLOUR }}>{toPersianDigits(m.deaths)}</span>/
                {toPersianDigits(m.assists)}
              </span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

export function RefreshButton({ syncing, onClick, label }: { syncing: boolean; onClick: () => void; label?: string }) {
  return (
    <button
      type="button"
      title={T.refreshHint}
      aria-label={label ?? T.refresh}
      disabled={syncing}
      onClick={onClick}
      className="inline-flex h-8 items-center gap-1.5 rounded-lg px-2 text-[12px] font-semibold text-text-dim hover:bg-white/6 hover:text-text disabled:opacity-50"
    >
      <RefreshCw size={15} className={classNames(syncing && "animate-spin")} aria-hidden />
      {label}
    </button>
  );
}

export function TopHeroes({ heroes }: { heroes: readonly HeroPlayed[] }) {
  return (
    <section className="flex w-[320px] shrink-0 flex-col gap-3 rounded-2xl border border-border bg-surface-alt p-4">
      <h2 className="text-[15px] font-bold">{T.top}</h2>
      {heroes.length === 0 ? (
        <p className="text-[13px] text-text-dim">{T.noHeroes}</p>
      ) : (
        <ul className="flex flex-col gap-2.5">
          {heroes.slice(0, HEROES_SHOWN).map((h) => {
            const colour = h.winRate >= GOOD_WIN_RATE ? "var(--color-success)" : LOSS_COLOUR;
            return (
              <li key={h.heroId} className="flex items-center gap-3">
                <HeroPortrait name={h.heroName} img={h.heroImg} size={30} />
                <span className="flex min-w-0 flex-1 flex-col gap-1">
                  <span className="flex items-center justify-between gap-2 text-[12px]">
                    <span dir="ltr" className="truncate font-semibold">
                      {h.heroName}
                    </span>
                    <span className="font-bold" style={{ color: colour }}>
                      {percentText(h.winRate)}
                    </span>
                  </span>
                  <span className="h-1 overflow-hidden rounded-full bg-white/8">
                    <span
                      className="block h-full rounded-full"
                      style={{ width: `${Math.min(100, Math.max(0, h.winRate))}%`, background: colour }}
                    />
                  </span>
                  <span className="text-[11px] text-text-dim">{toPersianDigits(h.games) + T.games}</span>
                </span>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
