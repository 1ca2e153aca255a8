// Which screens and dialogs of the interface exist in this build. Shortcuts and palette items lead only to these;
// a screen joins the list when it lands, and what points to it comes back by itself.
import type { Screen } from "../stores/router";

export const BUILT_SCREENS: ReadonlySet<Screen> = new Set<Screen>(["settings"]);

/** The create-lobby dialog (Ctrl+N and its palette item). */
export const CREATE_LOBBY_BUILT = false;

export function screenBuilt(screen: Screen): boolean {
  return BUILT_SCREENS.has(screen);
}
