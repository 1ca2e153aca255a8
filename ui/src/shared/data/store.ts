// DataStore: the page's one store of web-service data. Each area keeps its fields and their start values in its
// own module beside this one; the actions that load and change them live with the features that own them and
// write through `useDataStore.setState`. Sign-out puts every field back to its start value.
import { create } from "zustand";
import { lobbyDataStart, type LobbyData } from "./lobbies";
import { liveDataStart, type LiveData } from "./live";
import { socialDataStart, type SocialData } from "./social";

export type DataState = LobbyData & SocialData & LiveData;

export const dataStart = (): DataState => ({ ...lobbyDataStart(), ...socialDataStart(), ...liveDataStart() });

export const useDataStore = create<DataState>(() => dataStart());

/** Empties the store; registered as a sign-out reset hook. */
export function resetDataStore(): void {
  useDataStore.setState(dataStart(), true);
}
