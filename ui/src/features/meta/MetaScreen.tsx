// The hero meta screen: every hero's win rate, pick rate and games for a rank bracket, with tiers, a position
// filter, a name search and a choice of sort; a row opens the hero's detail.
import { ArrowDown } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { TEXT_SOMETHING_WRONG } from "../../shared/platform/action";
import { classNames, formatPersianNumber, toPersianDigits, SEPARATOR, TEXT_MISSING } from "../../shared/text/format";
import { Button } from "../../shared/ui/Button";
import { EmptyState } from "../../shared/ui/EmptyState";
import { SearchScreen } from "../../shared/ui/ScreenFrame";
import { cachedHeroMeta, loadHeroMeta } from "./cache";
import { FilterBar } from "../../domains/lobby/FilterBar";
import { HeroDetailDialog } from "./HeroDetailDialog";
import { HeroPortrait } from "../../shared/ui/HeroPortrait";
import {
  displayRows,
  rankHeroes,
  hasGames,
  roleLabel,
  SORT_KEYS,
  SORT_LABELS,
  TIER_COLOURS,
  winRateTone,
  type HeroMeta,
  type SortKey,
} from "./heroes";
import metaArt from "./meta.svg";
import { RateBar } from "./parts";

const T = {
  kicker: "متای زنده",
  title: "متای پچ فعلی",
  line: "وینریت و پیکریت واقعی هیروها از آمار زندهٔ OpenDota؛ دستچین نیست، مستقیم از بازیهای واقعی میاد.",
  search: "اسم هیرو… (انگلیسی)",
  position: "پوزیشن",
  positionNote: "پوزیشنها از نقش کلی هیرو تخمین زده میشن، نه دیتای مستقیم لین.",
  loadingCount: "در حال گرفتن آمار زنده…",
  countTail: " هیرو" + SEPARATOR + "مرتبشده بر اساس ",
  retry: "دوباره",
  emptyTitle: "آمار این رنک منتشر نشده.",
  emptyText: "والو آمار بعضی رنکها رو عمومی نمیکنه؛ یه رنک دیگه رو امتحان کن.",
  noNameTitle: "هیرویی با این اسم پیدا نشد.",
  noNameText: "اسم انگلیسی هیرو رو بنویس، مثلاً Pudge.",
  noPositionTitle: "هیرویی با این پوزیشن پیدا نشد.",
  noPositionText: "پوزیشن رو بردار تا همه رو ببینی.",
  tier: "تیر",
  hero: "هیرو",
  sortBy: "مرتبسازی بر اساس ",
};

const PLACEHOLDER_ROWS = 8;
const ROLES_SHOWN = 3;
export const META_COLUMNS = "44px minmax(0,1fr) minmax(170px,230px) 84px 96px";

export function MetaScreen() {
  const [rank, setRank] = useState<string | null>(null);
  const [position, setPosition] = useState<string | null>(null);
  const [query, setQuery] = useState("");
  const [sort, setSort] = useState<SortKey>("winRate");
  const [list, setList] = useState<HeroMeta[] | null>(() => cachedHeroMeta(null));
  const [error, setError] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);
  const [open, setOpen] = useState<HeroMeta | null>(null);
  // A load runs for each rank and each retry; the screen is loading until the current one has settled. A list
  // from the cache counts as settled at once.
  const loadKey = `${rank ?? ""}:${attempt}`;
  const [settled, setSettled] = useState<string | null>(() => (list ? loadKey : null));
  const loading = settled !== loadKey;

  useEffect(() => {
    const abort = new AbortController();
    const key = `${rank ?? ""}:${attempt}`;
    loadHeroMeta(rank, abort.signal).then(
      (heroes) => {
        if (abort.signal.aborted) return;
        setList(heroes);
        setError(null);
        setSettled(key);
      },
      (e: unknown) => {
        if (abort.signal.aborted) return;
        setError(e instanceof Error && e.message ? e.message : TEXT_SOMETHING_WRONG);
        setSettled(key);
      },
    );
    return () => abort.abort();
  }, [rank, attempt]);

  const ranked = useMemo(() => (list ? rankHeroes(list, position) : []), [list, position]);
  const rows = useMemo(() => displayRows(ranked, query, sort), [ranked, query, sort]);

  let countLine = "";
  if (list === null) countLine = T.loadingCount;
  else if (rows.length > 0) countLine = toPersianDigits(rows.length) + T.countTail + SORT_LABELS[sort];

  let body;
  if (error !== null) {
    body = (
      <EmptyState title={error}>
        <Button variant="subtle" size="sm" disabled={loading} onClick={() => setAttempt((n) => n + 1)}>
          {T.retry}
        </Button>
      </EmptyState>
    );
  } else if (list === null) {
    body = (
      <div className="flex flex-col gap-2" aria-busy="true">
        {Array.from({ length: PLACEHOLDER_ROWS }, (_, i) => (
          <div key={i} className="skeleton h-14 rounded-xl" />
        ))}
      </div>
    );
  } else if (list.length === 0) {
    body = <EmptyState title={T.emptyTitle} text={T.emptyText} />;
  } else if (rows.length === 0) {
    body = query.trim() ? (
      <EmptyState title={T.noNameTitle} text={T.noNameText} />
    ) : (
      <EmptyState title={T.noPositionTitle} text={T.noPositionText} />
    );
  } else {
    body = (
      <div role="table" className={classNames("transition-opacity", loading && "opacity-50")}>
        <div
          role="row"
          className="sticky top-0 z-10 grid items-center gap-3 border-b border-border bg-bg px-3 py-2 text-[12px] font-semibold text-text-dim"
          style={{ gridTemplateColumns: META_COLUMNS }}
        >
          <span role="columnheader">{T.tier}</span>
          <span role="columnheader">{T.hero}</span>
          {SORT_KEYS.map((key) => (
            <span role="columnheader" key={key}>
              <button
                type="button"
                title={T.sortBy + SORT_LABELS[key]}
                aria-pressed={sort === key}
                onClick={() => setSort(key)}
                className={classNames("inline-flex items-center gap-1 hover:text-text", sort === key && "text-text")}
              >
                {SORT_LABELS[key]}
                {sort === key ? <ArrowDown size={12} aria-hidden /> : null}
              </button>
            </span>
          ))}
        </div>
        {rows.map(({ hero, tier }) => (
          <button
            key={hero.id}
            type="button"
            role="row"
            onClick={() => setOpen(hero)}
            className="grid w-full items-center gap-3 border-b border-border/60 px-3 py-2 text-start transition-colors hover:bg-white/4"
            style={{ gridTemplateColumns: META_COLUMNS }}
          >
            <span
              role="cell"
              className="text-[15px] font-black text-text-dim"
              style={tier ? { color: TIER_COLOURS[tier] } : undefined}
            >
              {tier ?? TEXT_MISSING}
            </span>
            <span role="cell" className="flex min-w-0 items-center gap-3">
              <HeroPortrait name={hero.name} img={hero.img} size={36} />
              <span className="min-w-0">
                <span className="block truncate text-[13px] font-bold" dir="ltr">
                  {hero.name}
                </span>
                <span className="block truncate text-[11px] text-text-dim">
                  {hero.roles.slice(0, ROLES_SHOWN).map(roleLabel).join(SEPARATOR)}
                </span>
              </span>
            </span>
            <span role="cell">
              {hasGames(hero) ? (
                <RateBar rate={hero.winRate} tone={winRateTone(hero.winRate)} />
              ) : (
                <span className="text-[12px] font-bold text-text-dim">{TEXT_MISSING}</span>
              )}
            </span>
            <span role="cell">
              <RateBar rate={hero.pickRate} width={Math.min(100, Math.max(0, hero.pickRate))} />
            </span>
            <span role="cell" className="text-[12px] text-text-dim">
              {formatPersianNumber(hero.picks)}
            </span>
          </button>
        ))}
      </div>
    );
  }

  return (
    <SearchScreen
      search={{
        picture: metaArt,
        kicker: T.kicker,
        title: T.title,
        line: T.line,
        placeholder: T.search,
        value: query,
        onChange: setQuery,
      }}
      filters={
        <FilterBar rank={rank} onRank={setRank} positionLabel={T.position} position={position} onPosition={setPosition}>
          <span className="text-[11px] text-text-dim">{T.positionNote}</span>
        </FilterBar>
      }
      count={countLine}
      overlay={open ? <HeroDetailDialog hero={open} rank={rank} onClose={() => setOpen(null)} /> : null}
    >
      {body}
    </SearchScreen>
  );
}
