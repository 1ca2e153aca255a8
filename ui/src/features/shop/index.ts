// The shop, its products, checkout and the player's orders.
// Its public entry: other features and the app frame import this file only.
export { resetShopFlag, useShopFlagRefresh, useShopFlagStore } from "./flag";
export { ShopScreen } from "./ShopScreen";
export { ProductScreen } from "./ProductScreen";
export { CheckoutScreen } from "./CheckoutScreen";
export { OrdersScreen } from "./OrdersScreen";
export { OrderScreen } from "./OrderScreen";
export type { OrderStatus, PaymentMethod } from "./types";
