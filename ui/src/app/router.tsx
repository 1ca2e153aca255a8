// The router: which screen each route shows. Each screen's module is loaded when the screen is first opened, so
// the page starts with the frame alone and keeps only the screens the player has visited.
import { lazy, Suspense, type ComponentType, type LazyExoticComponent } from "react";
import type { Route } from "../shared/state/routes";
import { navItems } from "./NavRail";

type PropsOf<C> = C extends ComponentType<infer P> ? P : never;

/** The component `name` of the module `load` brings, loaded on its first render. */
function lazyScreen<M, K extends keyof M>(
  load: () => Promise<M>,
  name: K,
): LazyExoticComponent<ComponentType<PropsOf<M[K]>>> {
  return lazy(async () => ({ default: (await load())[name] as ComponentType<PropsOf<M[K]>> }));
}

const LobbiesScreen = lazyScreen(() => import("../features/lobbies/list/LobbiesScreen"), "LobbiesScreen");
const LobbyRoute = lazyScreen(() => import("./LobbyRoute"), "LobbyRoute");
const SettingsScreen = lazyScreen(() => import("../features/settings/SettingsScreen"), "SettingsScreen");
const MetaScreen = lazyScreen(() => import("../features/meta/MetaScreen"), "MetaScreen");
const PlayersScreen = lazyScreen(() => import("../features/players/PlayersScreen"), "PlayersScreen");
const ProfileScreen = lazyScreen(() => import("../features/players/ProfileScreen"), "ProfileScreen");
const MessagesScreen = lazyScreen(() => import("../features/friends/MessagesScreen"), "MessagesScreen");
const ShopScreen = lazyScreen(() => import("../features/shop/ShopScreen"), "ShopScreen");
const ProductScreen = lazyScreen(() => import("../features/shop/ProductScreen"), "ProductScreen");
const CheckoutScreen = lazyScreen(() => import("../features/shop/checkout/CheckoutScreen"), "CheckoutScreen");
const OrdersScreen = lazyScreen(() => import("../features/shop/orders/OrdersScreen"), "OrdersScreen");
const OrderScreen = lazyScreen(() => import("../features/shop/orders/OrderScreen"), "OrderScreen");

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
  return (
    <Suspense fallback={<ScreenFrame title={titleOf(route)} />}>
      <RouteScreen route={route} />
    </Suspense>
  );
}

function RouteScreen({ route }: { route: Route }) {
  switch (route.screen) {
    case "lobbies":
      return <LobbiesScreen />;
    case "lobby":
      return <LobbyRoute lobbyId={route.lobbyId} />;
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
