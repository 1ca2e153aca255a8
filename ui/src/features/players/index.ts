// Player search and profiles.
// Its public entry: other features and the app frame import this file only.
export {};
