import { useEffect } from "react";
import { CommandPaletteHost } from "./components/CommandPalette";
import { NavRail, navItems } from "./components/NavRail";
import { useShortcuts } from "./hooks/useShortcuts";
import type { PaletteLobby, PalettePlayer } from "./lib/palette";
import { SettingsScreen } from "./screens/SettingsScreen";
import { shopScreens, useRouterStore, type Route } from "./stores/router";

// The shop flag, the friends list and the lobby list come with their own screens' stores; until then the shop is
// not known to be on and the palette has no friends or lobbies to offer.
const shopOn: boolean | null = null;
const noFriends: PalettePlayer[] = [];
const noLobbies: PaletteLobby[] = [];

/** Screens whose content arrives with their own modules show an empty frame with their title until then. */
function ScreenFrame({ title }: { title: string }) {
  return (
    <div className="screen-in h-full overflow-y-auto p-6">
      <h1 className="text-[22px] font-bold">{title}</h1>
    </div>
  );
}

function titleOf(route: Route): string {
  const own = navItems.find((i) => i.route.screen === route.screen);
  return own?.label ?? "";
}

function ScreenArea({ route }: { route: Route }) {
  switch (route.screen) {
    case "settings":
      return <SettingsScreen />;
    default:
      return <ScreenFrame title={titleOf(route)} />;
  }
}

export function MainLayout() {
  const route = useRouterStore((s) => s.route);
  const reset = useRouterStore((s) => s.reset);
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
      <CommandPaletteHost shopOn={shopOn === true} friends={noFriends} lobbies={noLobbies} />
    </div>
  );
}
