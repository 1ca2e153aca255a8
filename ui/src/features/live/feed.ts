// The web service's live summaries: inside the desktop shell from the back end's live feed (its events and its
// snapshot), in a plain browser from the page's own reading of the service's event stream.
import { getApiToken } from "../../shared/platform/api";
import type { LiveSummary } from "../../shared/platform/commands";
import { serviceOrigin } from "../../shared/platform/config";
import { inDesktopShell, invokeProgram, subscribe } from "../../shared/platform/shell";

export type SummaryHandler = (summary: LiveSummary) => void;
export type StatusHandler = (connected: boolean) => void;

export const EVENT_STREAM_PATH = "/api/app/events";
/** The wait before the first new attempt after a failure; it doubles at each new attempt up to the last. */
export const STREAM_RETRY_FIRST_MS = 3_000;
export const STREAM_RETRY_MAX_MS = 60_000;
/** The most text one event may hold before its blank line; a longer one ends the stream as a failure. */
export const MAX_EVENT_CHARS = 64 * 1024;

const SUMMARY_EVENT = "summary";

/** Starts delivering summaries and the feed's connected state; the returned function stops it. */
export function subscribeLiveFeed(onSummary: SummaryHandler, onStatus: StatusHandler): () => void {
  return inDesktopShell ? subscribeShellFeed(onSummary, onStatus) : subscribeStreamFeed(onSummary, onStatus);
}

/** Inside the shell: the back end's events, and its snapshot for what happened before the page listened. */
export function subscribeShellFeed(onSummary: SummaryHandler, onStatus: StatusHandler): () => void {
  let stopped = false;
  const stopSummaries = subscribe("live://summary", (summary) => onSummary(summary));
  const stopStatus = subscribe("live://status", (connected) => onStatus(connected === true));
  invokeProgram("live_snapshot").then(
    (snapshot) => {
      if (stopped || snapshot === null || typeof snapshot !== "object") return;
      onStatus(snapshot.connected === true);
      if (snapshot.summary != null) onSummary(snapshot.summary);
    },
    () => {},
  );
  return () => {
    stopped = true;
    stopSummaries();
    stopStatus();
  };
}

/**
 * The summary an event block carries (the text before its blank line), or undefined: the event is named by an
 * "event:" line ("message" without one), its data is every "data:" line's rest without leading blanks, joined with
 * line feeds. Only a "summary" event with data that decode as JSON gives a summary.
 */
export function summaryOfBlock(block: string): { summary: unknown } | undefined {
  let name = "message";
  const data: string[] = [];
  for (const line of block.split("\n")) {
    if (line.startsWith("event:")) name = line.slice("event:".length).trim();
    else if (line.startsWith("data:")) data.push(line.slice("data:".length).trimStart());
  }
  if (name !== SUMMARY_EVENT || data.length === 0) return undefined;
  try {
    return { summary: JSON.parse(data.join("\n")) };
  } catch {
    return undefined;
  }
}

/** How one read of the stream ended: rejected (401 or 403) ends the subscription, failed tries again. */
type StreamEnd = "rejected" | "failed";

/** Reads the stream until it ends; `onOpen` runs once the service has accepted it. */
async function readStream(
  token: string,
  signal: AbortSignal,
  onOpen: () => void,
  onSummary: (summary: unknown) => void,
): Promise<StreamEnd> {
  const res = await fetch(serviceOrigin + EVENT_STREAM_PATH, {
    headers: { Authorization: "Bearer " + token, Accept: "text/event-stream" },
    cache: "no-store",
    signal,
  });
  if (res.status === 401 || res.status === 403) {
    void res.body?.cancel().catch(() => {});
    return "rejected";
  }
  if (!res.ok || !res.body) {
    void res.body?.cancel().catch(() => {});
    return "failed";
  }
  onOpen();
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  let buffer = "";
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return "failed";
      buffer += decoder.decode(value, { stream: true });
      let cut: number;
      while ((cut = buffer.indexOf("\n\n")) >= 0) {
        const found = summaryOfBlock(buffer.slice(0, cut));
        buffer = buffer.slice(cut + 2);
        if (found) onSummary(found.summary);
      }
      if (buffer.length > MAX_EVENT_CHARS) return "failed";
    }
  } finally {
    reader.cancel().catch(() => {});
  }
}

/**
 * In a plain browser: the page reads the event stream with the session token. A stream that ends or fails is opened
 * again after a wait that doubles up to a minute (back to the first wait once one is accepted); a 401 or 403 ends the
 * subscription. Without a token it does nothing.
 */
export function subscribeStreamFeed(onSummary: SummaryHandler, onStatus: StatusHandler): () => void {
  let stopped = false;
  let delay = STREAM_RETRY_FIRST_MS;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let controller: AbortController | undefined;

  const attempt = async () => {
    timer = undefined;
    const token = getApiToken();
    if (stopped || !token) return;
    controller = new AbortController();
    let end: StreamEnd;
    try {
      end = await readStream(
        token,
        controller.signal,
        () => {
          if (stopped) return;
          onStatus(true);
          delay = STREAM_RETRY_FIRST_MS;
        },
        (summary) => {
          if (!stopped) onSummary(summary as LiveSummary);
        },
      );
    } catch {
      end = "failed";
    }
    if (stopped) return;
    onStatus(false);
    if (end === "rejected") return;
    timer = setTimeout(() => void attempt(), delay);
    delay = Math.min(delay * 2, STREAM_RETRY_MAX_MS);
  };

  void attempt();
  return () => {
    stopped = true;
    clearTimeout(timer);
    controller?.abort();
  };
}
