// The shop, its products, checkout and the player's orders.
// Its public entry: the app frame imports this file only (no other feature imports it).
export { resetShopFlag, useShopFlagRefresh, useShopFlagStore } from "./flag";
export { ShopScreen } from "./ShopScreen";
export { ProductScreen } from "./ProductScreen";
export { CheckoutScreen } from "./checkout/CheckoutScreen";
export { OrdersScreen } from "./orders/OrdersScreen";
export { OrderScreen } from "./orders/OrderScreen";
