// The web service's origin. The host is a build setting (VITE_SERVICE_HOST), the same value as the native
// programs' VARKOLIN_SERVICE_HOST; a test build may give a port (localhost:8443).
const DEFAULT_HOST = "varkolin.ir";

export function originFromHost(host: string | undefined): string {
  const h = (host ?? "").trim() || DEFAULT_HOST;
  return ("https://" + h).replace(/\/+$/, "");
}

export const serviceOrigin = originFromHost(import.meta.env.VITE_SERVICE_HOST);
