// The LAN connection panel: the LAN service's setup, connection state, route, address and relay ping.
// Its public entry: other features and the app frame import this file only.
export {};
