// The shop switch of the web service: null until read, then true or false. Shop requests that answer 404 read it
// again; sign-out forgets it.
import { useEffect } from "react";
import { create } from "zustand";
import { apiRequest } from "../../shared/platform/api";

export const SHOP_FLAG_REFRESH_MS = 180_000;

interface ShopFlagState {
  enabled: boolean | null;
  refresh: () => Promise<void>;
  reset: () => void;
}

// A read that started before a reset does not count after it.
let generation = 0;

export const useShopFlagStore = create<ShopFlagState>((set) => ({
  enabled: null,
  refresh: async () => {
    const mine = generation;
    try {
      const answer = await apiRequest<{ enabled?: unknown }>("/api/settings/shop");
      if (mine === generation && typeof answer?.enabled === "boolean") set({ enabled: answer.enabled });
    } catch {
      // the last value stays
    }
  },
  reset: () => {
    generation += 1;
    set({ enabled: null });
  },
}));

export function resetShopFlag(): void {
  useShopFlagStore.getState().reset();
}

/** Reads the flag now, every 180 s and whenever the window gets the focus, while the caller is shown. */
export function useShopFlagRefresh(): void {
  useEffect(() => {
    const refresh = () => void useShopFlagStore.getState().refresh();
    refresh();
    const timer = setInterval(refresh, SHOP_FLAG_REFRESH_MS);
    window.addEventListener("focus", refresh);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", refresh);
    };
  }, []);
}
