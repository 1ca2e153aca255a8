// The shop, its products, checkout and the player's orders.
// Its public entry: the app frame imports this file only (no other feature imports it).
export { resetShopFlag, useShopFlagRefresh, useShopFlagStore } from "./flag";
export { ShopScreen } from "./ShopScreen";
export { ProductScreen } from "./ProductScreen";
export { CheckoutScreen } from "./CheckoutScreen";
export { OrdersScreen } from "./OrdersScreen";
export { OrderScreen } from "./OrderScreen";
