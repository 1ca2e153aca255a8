import { useEffect } from "react";
import { useLanResume } from "../features/lan";
import { PartyBar } from "../features/room";
import { CommandPaletteHost, type PaletteLobby, type PalettePlayer } from "../features/palette";
import { useRouterStore } from "../shared/navigation";
import { shopScreens } from "../shared/routes";
import { NavRail } from "./NavRail";
import { ScreenArea } from "./router";
import { useShortcuts } from "./useShortcuts";

// The shop flag, the friends list and the lobby list come with their own screens' stores; until then the shop is
// not known to be on and the palette has no friends or lobbies to offer.
const shopOn: boolean | null = null;
const noFriends: PalettePlayer[] = [];
const noLobbies: PaletteLobby[] = [];

export function MainLayout() {
  const route = useRouterStore((s) => s.route);
  const reset = useRouterStore((s) => s.reset);
  useShortcuts();
  useLanResume();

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
        <PartyBar />
      </main>
      <CommandPaletteHost shopOn={shopOn === true} friends={noFriends} lobbies={noLobbies} />
    </div>
  );
}
