import { useEffect, useMemo } from "react";
import { FriendsPanel, loadConversations, loadFriends } from "../features/friends";
import { CommandPaletteHost, type PaletteLobby, type PalettePlayer } from "../features/palette";
import { useDataStore } from "../shared/data";
import { useShopFlagRefresh, useShopFlagStore } from "../features/shop";
import { useRouterStore } from "../shared/navigation";
import { shopScreens } from "../shared/routes";
import { NavRail } from "./NavRail";
import { ScreenArea } from "./router";
import { useShortcuts } from "./useShortcuts";

// The lobby list comes with its own screen's store; until then the palette has no lobbies to offer.
const noLobbies: PaletteLobby[] = [];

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

export function MainLayout() {
  const route = useRouterStore((s) => s.route);
  const reset = useRouterStore((s) => s.reset);
  const paletteFriends = usePaletteFriends();
  const shopOn = useShopFlagStore((s) => s.enabled);
  useShortcuts();
  useShopFlagRefresh();

  // The friends column and the messages badge start from one load when the layout opens.
  useEffect(() => {
    void loadFriends();
    void loadConversations();
  }, []);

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
          <ScreenArea route={route} />
        </div>
      </main>
      <FriendsPanel />
      <CommandPaletteHost shopOn={shopOn === true} friends={paletteFriends} lobbies={noLobbies} />
    </div>
  );
}
