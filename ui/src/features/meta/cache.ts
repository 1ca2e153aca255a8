// The page's hero-list cache: one entry per bracket, fresh for ten minutes after its fetch. It lives as long as
// the page; nothing clears it.
import { apiRequest } from "../../shared/platform/api";
import { listOf } from "../../shared/platform/guard";
import { bracketKey, readHeroMeta, type HeroMeta } from "./heroes";

export const HERO_META_FRESH_MS = 600_000;

type Fetcher = (bracket: string, signal?: AbortSignal) => Promise<HeroMeta[]>;

export interface HeroMetaCache {
  /** The bracket's list: the cached one while fresh, else fetched and stored. Failures pass to the caller. */
  load: (rank: string | null, signal?: AbortSignal) => Promise<HeroMeta[]>;
  /** The bracket's cached list while fresh, else null. */
  cached: (rank: string | null) => HeroMeta[] | null;
}

export function createHeroMetaCache(fetchList: Fetcher, now: () => number = Date.now): HeroMetaCache {
  const entries = new Map<string, { at: number; heroes: HeroMeta[] }>();
  const cached = (rank: string | null) => {
    const entry = entries.get(bracketKey(rank));
    return entry && now() - entry.at < HERO_META_FRESH_MS ? entry.heroes : null;
  };
  const load = async (rank: string | null, signal?: AbortSignal) => {
    const fresh = cached(rank);
    if (fresh) return fresh;
    const key = bracketKey(rank);
    const heroes = await fetchList(key, signal);
    entries.set(key, { at: now(), heroes });
    return heroes;
  };
  return { load, cached };
}

async function fetchHeroList(bracket: string, signal?: AbortSignal): Promise<HeroMeta[]> {
  const query = new URLSearchParams({ rank: bracket });
  const list = await apiRequest<unknown>("/api/meta/heroes?" + query.toString(), { signal });
  return listOf(list, readHeroMeta);
}

const heroMetaCache = createHeroMetaCache(fetchHeroList);

export const loadHeroMeta = heroMetaCache.load;
export const cachedHeroMeta = heroMetaCache.cached;
