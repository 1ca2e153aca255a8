// One hero's detail: overall and professional figures, win rate by rank bracket and the most bought items.
import { useState } from "react";
import { mediaUrl } from "../../shared/platform/api";
import { TEXT_SOMETHING_WRONG } from "../../shared/platform/action";
import { classNames, formatPersianNumber, SEPARATOR } from "../../shared/text/format";
import { parseId } from "../../shared/platform/ids";
import { RANKS, rankColor, rankLabel } from "../../shared/text/ranks";
import { useApiData } from "../../shared/platform/useApiData";
import { Button } from "../../shared/ui/Button";
import { Dialog } from "../../shared/ui/Dialog";
import { HeroPortrait } from "../../shared/ui/HeroPortrait";
import {
  heroKindLine,
  readHeroDetail,
  winRateBarWidth,
  winRateTone,
  type BuildItem,
  type HeroDetail,
  type HeroMeta,
} from "./heroes";
import { EmptyState } from "../../shared/ui/EmptyState";

const T = {
  retry: "دوباره",
  overall: "وینریت کلی",
  pro: "وینریت حرفهای",
  bans: "بن حرفهای",
  games: " بازی",
  byBracket: "وینریت به تفکیک رنک",
  noFigures: "بدون آمار",
  items: "آیتمهای محبوب",
  itemsLine: "بیشترین خریدها توی مچهای واقعی، به ترتیب محبوبیت.",
  notEnough: "دیتای کافی نیست",
  gold: " طلا",
  bought: " بار خریده شده",
  percent: "٪",
  dash: "—",
};

/** Professional win rates below this many games are not shown. */
const MIN_PRO_GAMES = 5;

export function HeroDetailDialog({
  hero,
  rank,
  onClose,
}: {
  hero: HeroMeta;
  rank: string | null;
  onClose: () => void;
}) {
  const id = parseId(hero.id);
  const { data, error, loading, reload } = useApiData<HeroDetail>(
    id === null ? null : "/api/meta/heroes/" + encodeURIComponent(String(id)),
    readHeroDetail,
  );
  const kind = heroKindLine(hero.primaryAttr, hero.attackType);

  let content;
  if (id === null || error) {
    content = (
      <EmptyState title={error?.message ?? TEXT_SOMETHING_WRONG}>
        {id !== null ? (
          <Button variant="subtle" size="sm" disabled={loading} onClick={reload}>
            {T.retry}
          </Button>
        ) : null}
      </EmptyState>
    );
  } else if (!data) {
    content = (
      <div className="flex flex-col gap-3" aria-busy="true">
        {[0, 1, 2].map((i) => (
          <div key={i} className="skeleton h-16 rounded-xl" />
        ))}
      </div>
    );
  } else {
    content = <DetailBody detail={data} hero={hero} rank={rank} />;
  }

  return (
    <Dialog
      open
      onClose={onClose}
      title={<span dir="ltr">{hero.name}</span>}
      description={kind || undefined}
      className="max-w-[620px]"
    >
      {content}
    </Dialog>
  );
}

function DetailBody({ detail, hero, rank }: { detail: HeroDetail; hero: HeroMeta; rank: string | null }) {
  const pro = detail.pro ?? { picks: 0, winRate: 0, bans: 0 };
  return (
    <div className="flex flex-col gap-5">
      <div className="flex items-center gap-4">
        <HeroPortrait name={detail.name || hero.name} img={detail.img ?? hero.img} size={72} />
        <div className="grid flex-1 grid-cols-3 gap-2">
          <Figure
            label={T.overall}
            value={formatPersianNumber(detail.overallWinRate) + T.percent}
            tone={winRateTone(detail.overallWinRate)}
          />
          <Figure
            label={T.pro}
            value={pro.picks >= MIN_PRO_GAMES ? formatPersianNumber(pro.winRate) + T.percent : T.dash}
            hint={formatPersianNumber(pro.picks) + T.games}
          />
          <Figure label={T.bans} value={formatPersianNumber(pro.bans)} />
        </div>
      </div>

      <section className="flex flex-col gap-2">
        <h3 className="text-[13px] font-bold">{T.byBracket}</h3>
        {(detail.byBracket ?? []).map((b) => {
          const code = b.bracket.toUpperCase();
          const known = (RANKS as readonly string[]).includes(code);
          const chosen = rank !== null && code === rank;
          return (
            <div
              key={b.bracket}
              data-chosen={chosen || undefined}
              className={classNames(
                "grid grid-cols-[110px_1fr_auto] items-center gap-3 rounded-lg px-2 py-1.5 text-[12px]",
                chosen && "bg-primary/20 ring-1 ring-primary",
              )}
            >
              <span className="flex items-center gap-1.5 font-semibold">
                <span className="h-2 w-2 rounded-full" style={{ background: rankColor(code) }} />
                {known ? rankLabel(code) : b.bracket}
              </span>
              {b.picks > 0 ? (
                <>
                  <span className="flex items-center gap-2">
                    <span className="h-1.5 flex-1 overflow-hidden rounded-full bg-white/8">
                      <span
                        className="block h-full rounded-full"
                        style={{ width: `${winRateBarWidth(b.winRate)}%`, background: winRateTone(b.winRate) }}
                      />
                    </span>
                    <span className="w-12 font-bold" style={{ color: winRateTone(b.winRate) }}>
                      {formatPersianNumber(b.winRate) + T.percent}
                    </span>
                  </span>
                  <span className="text-text-dim">{formatPersianNumber(b.picks) + T.games}</span>
                </>
              ) : (
                <>
                  <span className="text-text-dim">{T.dash}</span>
                  <span className="text-text-dim">{T.noFigures}</span>
                </>
              )}
            </div>
          );
        })}
      </section>

      <section className="flex flex-col gap-2">
        <h3 className="text-[13px] font-bold">{T.items}</h3>
        <p className="text-[12px] text-text-dim">{T.itemsLine}</p>
        {(detail.itemBuild ?? []).map((phase, i) => (
          <div key={i} className="flex flex-col gap-1.5">
            <span className="text-[12px] font-semibold text-text-dim">{phase.phase}</span>
            {phase.items.length === 0 ? (
              <span className="text-[12px] text-text-dim">{T.notEnough}</span>
            ) : (
              <div className="flex flex-wrap gap-2">
                {phase.items.map((item) => (
                  <ItemTile key={item.id} item={item} />
                ))}
              </div>
            )}
          </div>
        ))}
      </section>
    </div>
  );
}

function Figure({ label, value, tone, hint }: { label: string; value: string; tone?: string; hint?: string }) {
  return (
    <div className="flex flex-col gap-0.5 rounded-xl bg-white/4 p-3">
      <span className="text-[11px] text-text-dim">{label}</span>
      <span className="text-[18px] font-black" style={tone ? { color: tone } : undefined}>
        {value}
      </span>
      {hint ? <span className="text-[11px] text-text-dim">{hint}</span> : null}
    </div>
  );
}

/** An item's hover text: its name, the cost in gold when it has one, and how often it was bought. */
export function itemTitle(item: BuildItem): string {
  const parts = [item.name];
  if (item.cost) parts.push(formatPersianNumber(item.cost) + T.gold);
  parts.push(formatPersianNumber(item.count) + T.bought);
  return parts.join(SEPARATOR);
}

function ItemTile({ item }: { item: BuildItem }) {
  const src = mediaUrl(item.img);
  const [failed, setFailed] = useState(false);
  return (
    <div title={itemTitle(item)} className="flex w-14 flex-col items-center gap-1">
      {src && !failed ? (
        <img
          src={src}
          alt={item.name}
          loading="lazy"
          draggable={false}
          onError={() => setFailed(true)}
          className="h-10 w-14 rounded-md bg-surface object-cover"
        />
      ) : (
        <span
          dir="ltr"
          className="flex h-10 w-14 items-center justify-center overflow-hidden rounded-md bg-surface px-1 text-center text-[9px] leading-3"
        >
          {item.name}
        </span>
      )}
      <span className="text-[10px] text-text-dim">{item.cost ? formatPersianNumber(item.cost) : T.dash}</span>
    </div>
  );
}
