// Self-update through the shell's updater: the manifest, download and signature check are the shell's.
import type { DownloadEvent, UpdateOffer } from "../../shared/platform/commands";
import { inDesktopShell, invoke, listen } from "../../shared/platform/shell";

export type Update = UpdateOffer;
export type { DownloadEvent };

export interface UpdateProgress {
  version: string;
  downloaded: number;
  total: number | null;
}

export const UPDATE_CHECK_TIMEOUT_MS = 8_000;

export async function checkForUpdate(timeoutMs = UPDATE_CHECK_TIMEOUT_MS): Promise<Update | null> {
  if (!inDesktopShell) return null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    const found = await Promise.race([
      invoke("plugin:updater|check", { timeout: timeoutMs }),
      new Promise<null>((resolve) => {
        timer = setTimeout(() => resolve(null), timeoutMs);
      }),
    ]);
    if (found && typeof found === "object" && typeof (found as Update).version === "string") return found as Update;
    return null;
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

/** Downloads and installs the update, reporting progress after every download event, then restarts. */
export async function installUpdate(update: Update, onProgress: (p: UpdateProgress) => void): Promise<void> {
  let downloaded = 0;
  let total: number | null = null;
  const unlisten = await listen("updater://progress", (e) => {
    if (e?.event === "Started") {
      const len = e.data?.contentLength;
      total = typeof len === "number" && Number.isFinite(len) ? len : null;
    } else if (e?.event === "Progress") {
      const chunk = e.data?.chunkLength;
      if (typeof chunk === "number" && Number.isFinite(chunk)) downloaded += chunk;
    }
    onProgress({ version: update.version, downloaded, total });
  });
  try {
    await invoke("plugin:updater|download_and_install", { version: update.version });
  } finally {
    unlisten();
  }
  await invoke("plugin:process|restart");
}

export function progressPercent(p: UpdateProgress | null | undefined): number | null {
  if (!p || !p.total) return null;
  return Math.min(100, Math.round((p.downloaded / p.total) * 100));
}
