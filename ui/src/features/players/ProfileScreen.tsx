// A player's profile: header, four figures, recent matches and most played heroes, with the statistics refresh.
import { useEffect, useRef, useState } from "react";
import { TEXT_SOMETHING_WRONG } from "../../shared/platform/action";
import { parseId } from "../../shared/platform/ids";
import { useApiData } from "../../shared/platform/useApiData";
import { BackLink } from "../../shared/ui/BackLink";
import { Button } from "../../shared/ui/Button";
import { syncStats, syncStatsQuietly, type ProfileUpdate } from "./actions";
import { profileTiles } from "./format";
import { userPath } from "./links";
import { ProfileHeader } from "./ProfileHeader";
import { RecentMatches, RefreshButton, TopHeroes } from "./RecentMatches";
import { StatTile } from "./StatTile";
import type { PlayerProfile } from "./types";
import { ScreenFrame } from "../../shared/ui/ScreenFrame";

const T = {
  back: "برگشت",
  retry: "دوباره امتحان کن",
  noStats: "آمار دوتای این بازیکن هنوز گرفته نشده.",
  fetchStats: "گرفتن آمار",
  noSteam: "این بازیکن هنوز استیمش رو وصل نکرده.",
};

const PLAYERS = { screen: "players" } as const;

export function ProfileScreen({ playerId }: { playerId: number }) {
  const id = parseId(playerId);
  const {
    data: profile,
    setData,
    error,
    loading,
    reload,
  } = useApiData<PlayerProfile>(id === null ? null : userPath(id));
  const [syncing, setSyncing] = useState(false);
  const autoSynced = useRef(false);

  const lay = (update: ProfileUpdate | null) => {
    if (update) setData((p) => (p ? { ...p, ...update } : p));
  };

  // Stale statistics are refreshed once per opened profile, silently.
  useEffect(() => {
    if (id === null || !profile || autoSynced.current) return;
    if (!profile.syncable || !profile.dotaStats?.stale) return;
    autoSynced.current = true;
    void syncStatsQuietly(id).then((update) => {
      if (update?.dotaStats) setData((p) => (p ? { ...p, ...update } : p));
    });
  }, [id, profile, setData]);

  const refresh = async () => {
    if (id === null) return;
    setSyncing(true);
    lay(await syncStats(id));
    setSyncing(false);
  };

  if (!profile) {
    if (id !== null && (loading || !error)) {
      return (
        <div className="mx-auto flex max-w-[1100px] flex-col gap-4 p-6" aria-busy="true">
          <div className="skeleton h-[260px] rounded-2xl" />
          <div className="grid grid-cols-4 gap-3">
            {[0, 1, 2, 3].map((i) => (
              <div key={i} className="skeleton h-28 rounded-2xl" />
            ))}
          </div>
        </div>
      );
    }
    return (
      <div className="screen-in flex h-full flex-col items-center justify-center gap-4 p-6 text-center">
        <h1 className="text-[17px] font-bold">{error?.message ?? TEXT_SOMETHING_WRONG}</h1>
        <div className="flex items-center gap-2">
          {id !== null ? <Button onClick={reload}>{T.retry}</Button> : null}
          <BackLink label={T.back} fallback={PLAYERS} />
        </div>
      </div>
    );
  }

  const stats = profile.dotaStats;
  return (
    <ScreenFrame>
      <div className="mx-auto flex max-w-[1100px] flex-col gap-4 p-6">
        {profile.isSelf ? null : (
          <div>
            <BackLink label={T.back} fallback={PLAYERS} />
          </div>
        )}
        <ProfileHeader profile={profile} onChange={lay} />
        <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
          {profileTiles(profile).map((tile) => (
            <StatTile key={tile.label} tile={tile} />
          ))}
        </div>
        {stats ? (
          <div className="flex items-start gap-4">
            <RecentMatches
              matches={stats.matches ?? []}
              syncable={profile.syncable}
              syncing={syncing}
              onRefresh={refresh}
            />
            <TopHeroes heroes={stats.heroesPlayed ?? []} />
          </div>
        ) : (
          <div className="flex flex-col items-center gap-3 rounded-2xl border border-dashed border-border p-10 text-center">
            <p className="text-[14px] font-bold">{T.noStats}</p>
            {profile.syncable ? (
              <RefreshButton syncing={syncing} onClick={refresh} label={T.fetchStats} />
            ) : (
              <p className="text-[13px] text-text-dim">{T.noSteam}</p>
            )}
          </div>
        )}
      </div>
    </ScreenFrame>
  );
}
