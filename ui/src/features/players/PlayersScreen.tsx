// Player search: a name, rank, main position and online filter over pages of players.
import { useCallback, useEffect, useState } from "react";
import { apiRequest } from "../../shared/platform/api";
import { TEXT_SOMETHING_WRONG } from "../../shared/platform/action";
import { formatPersianNumber } from "../../shared/text/format";
import { Button } from "../../shared/ui/Button";
import { EmptyState } from "../../shared/ui/EmptyState";
import { SearchScreen } from "../../shared/ui/ScreenFrame";
import { Switch } from "../../shared/ui/Switch";
import { FilterBar } from "../../domains/lobby/FilterBar";
import { playerSearchPath } from "./links";
import { PlayerCard } from "./PlayerCard";
import playersArt from "./players.svg";
import type { FriendLink, PlayerPage, PlayerSummary } from "./types";

const T = {
  kicker: "جامعهٔ وارکولین",
  title: "بازیکنها",
  line: "همتیمی با رنک و پوزیشنی که میخوای پیدا کن؛ رنکها از مچهای واقعیشون میاد.",
  search: "اسم بازیکن…",
  mainPosition: "پوزیشن اصلی",
  onlineOnly: "فقط آنلاینها",
  searching: "در حال جستجو…",
  players: " بازیکن",
  emptyTitle: "کسی با این فیلترها پیدا نشد.",
  emptyText: "رنک یا پوزیشن رو بردار، یا اسم رو کوتاهتر بنویس.",
  more: "بازیکنهای بیشتر",
  loadingMore: "در حال بارگذاری…",
};

/** The query is taken this long after the last keystroke. */
export const SEARCH_DEBOUNCE_MS = 300;

export function PlayersScreen() {
  const [text, setText] = useState("");
  const [query, setQuery] = useState("");
  const [rank, setRank] = useState<string | null>(null);
  const [position, setPosition] = useState<string | null>(null);
  const [online, setOnline] = useState(false);
  const [page, setPage] = useState(1);
  const [players, setPlayers] = useState<PlayerSummary[]>([]);
  const [pageCount, setPageCount] = useState(0);
  const [total, setTotal] = useState(0);
  const [error, setError] = useState<string | null>(null);
  // Each change of query, filters or page sends a search; the screen is loading until that one has settled.
  const searchKey = JSON.stringify([query, rank, position, online, page]);
  const [settled, setSettled] = useState<string | null>(null);
  const loading = settled !== searchKey;

  // Every filter change starts again at page 1.
  const filtered = useCallback(
    <V,>(set: (v: V) => void) =>
      (v: V) => {
        set(v);
        setPage(1);
      },
    [],
  );

  useEffect(() => {
    const timer = setTimeout(() => {
      setQuery(text.trim());
      setPage(1);
    }, SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [text]);

  useEffect(() => {
    const abort = new AbortController();
    const key = JSON.stringify([query, rank, position, online, page]);
    apiRequest<PlayerPage>(playerSearchPath({ query, rank, position, online }, page), { signal: abort.signal }).then(
      (answer) => {
        if (abort.signal.aborted) return;
        const found = Array.isArray(answer?.players) ? answer.players : [];
        setPlayers((shown) => (page === 1 ? found : [...shown, ...found]));
        setPageCount(answer?.pageCount ?? 0);
        setTotal(answer?.total ?? 0);
        setError(null);
        setSettled(key);
      },
      (e: unknown) => {
        if (abort.signal.aborted) return;
        if (page === 1) {
          // the old filter's list, total and pages do not belong to this one
          setError(e instanceof Error && e.message ? e.message : TEXT_SOMETHING_WRONG);
          setPlayers([]);
          setTotal(0);
          setPageCount(0);
        }
        setSettled(key);
      },
    );
    return () => abort.abort();
  }, [query, rank, position, online, page]);

  const onFriendChange = (id: number, link: FriendLink) =>
    setPlayers((list) => list.map((p) => (p.id === id ? { ...p, friend: link } : p)));

  const firstPageLoading = loading && page === 1;
  let list;
  if (error !== null && !firstPageLoading) {
    list = (
      <div role="alert" className="rounded-2xl border border-dashed border-border p-8 text-center text-[13px]">
        {error}
      </div>
    );
  } else if (players.length === 0 && !loading) {
    list = <EmptyState title={T.emptyTitle} text={T.emptyText} />;
  } else {
    list = (
      <div className="grid gap-3" style={{ gridTemplateColumns: "repeat(auto-fill, minmax(280px, 1fr))" }}>
        {players.map((p) => (
          <PlayerCard key={p.id} player={p} onFriendChange={onFriendChange} />
        ))}
      </div>
    );
  }

  return (
    <SearchScreen
      search={{
        picture: playersArt,
        kicker: T.kicker,
        title: T.title,
        line: T.line,
        placeholder: T.search,
        value: text,
        onChange: setText,
      }}
      filters={
        <FilterBar
          rank={rank}
          onRank={filtered(setRank)}
          positionLabel={T.mainPosition}
          position={position}
          onPosition={filtered(setPosition)}
        >
          <span className="flex items-center gap-2 text-[12px] font-semibold text-text-dim">
            <Switch on={online} onChange={filtered(setOnline)} label={T.onlineOnly} />
            {T.onlineOnly}
          </span>
        </FilterBar>
      }
      count={firstPageLoading ? T.searching : formatPersianNumber(total) + T.players}
    >
      {list}
      {page < pageCount && players.length > 0 ? (
        <Button variant="subtle" className="self-center" disabled={loading} onClick={() => setPage((p) => p + 1)}>
          {loading ? T.loadingMore : T.more}
        </Button>
      ) : null}
    </SearchScreen>
  );
}
