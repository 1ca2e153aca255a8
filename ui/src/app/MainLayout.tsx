import { useEffect, useMemo } from "react";
import { FriendsPanel } from "../features/friends";
import { useLanResume } from "../features/lan";
import { useRefreshScheduler } from "../features/live";
import { LobbyDialogHost, PartyBar } from "../features/lobbies";
import { CommandPaletteHost, type PaletteLobby, type PalettePlayer } from "../features/palette";
import { isLobbyFull } from "../domains/lobby";
import { useDataStore } from "../domains/store";
import { gameModeLabel } from "../domains/lobby";
import { useShopFlagRefresh, useShopFlagStore } from "../features/shop";
import { useRouterStore } from "../shared/state/navigation";
import { shopScreens } from "../shared/state/routes";
import { ErrorBoundary } from "../shared/ui/ErrorBoundary";
import { NavRail } from "./NavRail";
import { ScreenArea } from "./router";
import { useShortcuts } from "./useShortcuts";

function usePaletteFriends(): PalettePlayer[] {
  const friends = useDataStore((s) => s.friends);
  return useMemo(
    () =>
      friends.map((f) => ({
        id: f.userId,
        displayName: f.displayName,
        avatarUrl: f.avatarUrl,
        rank: f.rank,
        online: f.online,
      })),
    [friends],
  );
}

function usePaletteLobbies(): PaletteLobby[] {
  const lobbies = useDataStore((s) => s.lobbies);
  return useMemo(
    () =>
      lobbies.map((l) => ({
        id: l.id,
        hostName: l.host.displayName,
        modeLabel: gameModeLabel(l.gameMode),
        full: isLobbyFull(l),
      })),
    [lobbies],
  );
}

export function MainLayout() {
  const route = useRouterStore((s) => s.route);
  const reset = useRouterStore((s) => s.reset);
  const paletteFriends = usePaletteFriends();
  const paletteLobbies = usePaletteLobbies();
  const shopOn = useShopFlagStore((s) => s.enabled);
  useRefreshScheduler();
  useLanResume();
  useShortcuts();
  useShopFlagRefresh();

  useEffect(() => {
    if (shopOn === false && shopScreens.includes(route.screen)) reset();
  }, [route, reset, shopOn]);

  // Moving between conversations keeps the messages screen; every other change builds the screen anew.
  const key = route.screen === "messages" ? "messages" : JSON.stringify(route);
  return (
    <div className="flex h-full min-h-0">
      <NavRail shopOn={shopOn} />
      <main className="flex min-w-0 flex-1 flex-col">
        <div key={key} className="min-h-0 flex-1" data-screen={route.screen}>
          <ErrorBoundary scope="screen">
            <ScreenArea route={route} />
          </ErrorBoundary>
        </div>
        <PartyBar />
      </main>
      <FriendsPanel />
      <LobbyDialogHost />
      <CommandPaletteHost shopOn={shopOn === true} friends={paletteFriends} lobbies={paletteLobbies} />
    </div>
  );
}
