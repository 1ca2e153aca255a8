import { useEffect, useMemo } from "react";
import { gameModeLabel, LobbyDialogHost } from "../features/lobbies";
import { CommandPaletteHost, type PaletteLobby, type PalettePlayer } from "../features/palette";
import { isLobbyFull, useDataStore } from "../shared/data";
import { useRouterStore } from "../shared/navigation";
import { shopScreens } from "../shared/routes";
import { NavRail } from "./NavRail";
import { ScreenArea } from "./router";
import { useShortcuts } from "./useShortcuts";

// The shop flag and the friends list come with their own screens' stores; until then the shop is not known to be on
// and the palette has no friends to offer.
const shopOn: boolean | null = null;
const noFriends: PalettePlayer[] = [];

export function MainLayout() {
  const route = useRouterStore((s) => s.route);
  const reset = useRouterStore((s) => s.reset);
  const lobbies = useDataStore((s) => s.lobbies);
  const paletteLobbies = useMemo<PaletteLobby[]>(
    () =>
      lobbies.map((l) => ({
        id: l.id,
        hostName: l.host.displayName,
        modeLabel: gameModeLabel(l.gameMode),
        full: isLobbyFull(l),
      })),
    [lobbies],
  );
  useShortcuts();

  useEffect(() => {
    if (shopOn === false && shopScreens.includes(route.screen)) reset();
  }, [route, reset]);

  // Moving between conversations keeps the messages screen; every other change builds the screen anew.
  const key = route.screen === "messages" ? "messages" : JSON.stringify(route);
  return (
    <div className="flex h-full min-h-0">
      <NavRail shopOn={shopOn} />
      <main className="flex min-w-0 flex-1 flex-col">
        <div key={key} className="min-h-0 flex-1" data-screen={route.screen}>
          <ScreenArea route={route} />
        </div>
      </main>
      <LobbyDialogHost />
      <CommandPaletteHost shopOn={shopOn === true} friends={noFriends} lobbies={paletteLobbies} />
    </div>
  );
}
