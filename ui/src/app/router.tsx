// The router: which screen each route shows.
import { MessagesScreen } from "../features/friends";
import { LobbiesScreen } from "../features/lobbies";
import { MetaScreen } from "../features/meta";
import { PlayersScreen, ProfileScreen } from "../features/players";
import { LobbyScreen } from "../features/room";
import { SettingsScreen } from "../features/settings";
import { CheckoutScreen, OrderScreen, OrdersScreen, ProductScreen, ShopScreen } from "../features/shop";
import type { Route } from "../shared/routes";
import { navItems } from "./NavRail";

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

export function ScreenArea({ route }: { route: Route }) {
  switch (route.screen) {
    case "lobbies":
      return <LobbiesScreen />;
    case "lobby":
      return <LobbyScreen lobbyId={route.lobbyId} />;
    case "settings":
      return <SettingsScreen />;
    case "meta":
      return <MetaScreen />;
    case "players":
      return <PlayersScreen />;
    case "profile":
      return <ProfileScreen playerId={route.playerId} />;
    case "messages":
      return <MessagesScreen conversationId={route.conversationId} />;
    case "shop":
      return <ShopScreen />;
    case "product":
      return <ProductScreen productId={route.productId} />;
    case "checkout":
      return <CheckoutScreen productId={route.productId} qty={route.qty} />;
    case "orders":
      return <OrdersScreen />;
    case "order":
      return <OrderScreen orderId={route.orderId} />;
    default:
      return <ScreenFrame title={titleOf(route)} />;
  }
}
