// The lobby list, quick play and the lobby data the other screens read.
// Its public entry: other features and the app frame import this file only.
export {};
