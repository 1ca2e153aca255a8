// DataStore: the page's one store of web-service data. Each domain keeps its fields and their start values in its
// records module (`lobby/records`, `friends/records`, `live/records`); the loads and actions that change them live in
// the domain's folder and write through `useDataStore.setState`. Sign-out puts every field back to its start value.
import { create } from "zustand";
import { lobbyDataStart, type LobbyData } from "./lobby/records";
import { liveDataStart, type LiveData } from "./live/records";
import { socialDataStart, type SocialData } from "./friends/records";

export type DataState = LobbyData & SocialData & LiveData;

export const dataStart = (): DataState => ({ ...lobbyDataStart(), ...socialDataStart(), ...liveDataStart() });

export const useDataStore = create<DataState>(() => dataStart());

/** Empties the store; registered as a sign-out reset hook. */
export function resetDataStore(): void {
  useDataStore.setState(dataStart(), true);
}
