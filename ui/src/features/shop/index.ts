// The shop, its products, checkout and the player's orders.
// Its public entry: other features and the app frame import this file only.
export {};
