import { useEffect } from "react";
import { parseAuthLink, useAuthStore } from "../shared/state/session";
import { useRouterStore } from "../shared/state/navigation";
import { routeFromOpenLink, routeFromSitePath } from "../shared/state/routes";
import { inDesktopShell, invoke, subscribe } from "../shared/platform/shell";

/** Handles the first usable `auth` or `open` link of a list; the rest are ignored. */
export function handleDeepLinks(urls: unknown): void {
  if (!Array.isArray(urls)) return;
  for (const url of urls) {
    if (typeof url !== "string") continue;
    const auth = parseAuthLink(url);
    if (auth) {
      void useAuthStore.getState().completeLogin(auth.code, auth.state);
      return;
    }
    const route = routeFromOpenLink(url);
    if (route) {
      useRouterStore.getState().navigate(route);
      return;
    }
  }
}

/** Deep links (start URLs and later ones) and notification clicks, inside the desktop shell only. */
export function useDeepLinks(): void {
  useEffect(() => {
    if (!inDesktopShell) return;
    let alive = true;
    invoke("plugin:deep-link|get_current").then(
      (urls) => alive && handleDeepLinks(urls),
      () => {},
    );
    const stopLinks = subscribe("deep-link://new-url", handleDeepLinks);
    const stopOpen = subscribe("notification://open", (path) => {
      const route = typeof path === "string" ? routeFromSitePath(path) : undefined;
      if (route) useRouterStore.getState().navigate(route);
    });
    return () => {
      alive = false;
      stopLinks();
      stopOpen();
    };
  }, []);
}
