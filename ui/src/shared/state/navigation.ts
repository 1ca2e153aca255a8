// In-app navigation: the current screen and its history.
import { create } from "zustand";
import type { Route } from "./routes";

const HISTORY_LIMIT = 30;
const START: Route = { screen: "lobbies" };

export interface RouterStore {
  route: Route;
  history: Route[];
  navigate: (route: Route) => void;
  back: () => void;
  reset: () => void;
}

export const useRouterStore = create<RouterStore>((set, get) => ({
  route: START,
  history: [],
  navigate: (route) => {
    const { route: current, history } = get();
    if (JSON.stringify(route) === JSON.stringify(current)) return;
    set({ route, history: [...history, current].slice(-HISTORY_LIMIT) });
  },
  back: () => {
    const { history } = get();
    if (history.length === 0) return;
    set({ route: history[history.length - 1], history: history.slice(0, -1) });
  },
  reset: () => set({ route: START, history: [] }),
}));
