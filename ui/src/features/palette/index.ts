// The command palette: pages, players and lobbies by name.
export { CommandPaletteHost } from "./CommandPalette";
export type { PaletteLobby, PalettePlayer } from "./items";
