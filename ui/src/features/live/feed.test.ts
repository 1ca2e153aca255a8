import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setApiToken } from "../../shared/platform/api";
import {
  MAX_EVENT_CHARS,
  STREAM_RETRY_FIRST_MS,
  subscribeShellFeed,
  subscribeStreamFeed,
  summaryOfBlock,
} from "./feed";

const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

describe("an event block", () => {
  it.each<[string, string, unknown]>([
    ["the service's form", 'event: summary\ndata: {"unreadMessages":2}', { unreadMessages: 2 }],
    ["blanks around the name and after data:", 'event:  summary \ndata:    {"a":1}', { a: 1 }],
    ["data on several lines", 'event: summary\ndata: {"a":\ndata: 1}', { a: 1 }],
    ["the last event line names it", "event: other\nevent: summary\ndata: 3", 3],
    ["no event line: a message", 'data: {"a":1}', undefined],
    ["another event", 'event: ping\ndata: {"a":1}', undefined],
    ["no data", "event: summary", undefined],
    ["a comment", ": ka", undefined],
    ["data that does not decode", "event: summary\ndata: {oops", undefined],
    ["a capital E is not an event line", 'Event: summary\ndata: {"a":1}', undefined],
  ])("%s", (_name, block, want) => {
    const got = summaryOfBlock(block);
    if (want === undefined) expect(got).toBeUndefined();
    else expect(got).toEqual({ summary: want });
  });
});

// ---- inside the shell -----------------------------------------------------------------------------------------

interface FakeShell {
  listeners: Map<string, Set<(p: unknown) => void>>;
  emit: (event: string, payload: unknown) => void;
  snapshot: { resolve: (v: unknown) => void; reject: (e: unknown) => void };
  /** resolves the registrations that are held */
  register: () => void;
}

function fakeShell({ holdRegistration = false } = {}): FakeShell {
  const listeners = new Map<string, Set<(p: unknown) => void>>();
  const held: Array<() => void> = [];
  const shell = { listeners } as FakeShell;
  shell.emit = (event, payload) => listeners.get(event)?.forEach((h) => h(payload));
  shell.register = () => held.splice(0).forEach((r) => r());
  const snapshot = new Promise((resolve, reject) => (shell.snapshot = { resolve, reject }));
  vi.stubGlobal("window", {
    __VARKOLIN__: {
      invoke: (cmd: string) => (cmd === "live_snapshot" ? snapshot : Promise.reject(new Error("no " + cmd))),
      listen: (event: string, handler: (p: unknown) => void) => {
        const add = () => {
          if (!listeners.has(event)) listeners.set(event, new Set());
          listeners.get(event)!.add(handler);
          return () => listeners.get(event)?.delete(handler);
        };
        if (!holdRegistration) return add();
        return new Promise<() => void>((r) => held.push(() => r(add())));
      },
    },
  });
  return shell;
}

/** What a subscription hands on, and its stop. */
function collect(subscribeFeed: typeof subscribeShellFeed) {
  const got = { summaries: [] as unknown[], statuses: [] as boolean[], stop: () => {} };
  got.stop = subscribeFeed(
    (s) => got.summaries.push(s),
    (c) => got.statuses.push(c),
  );
  return got;
}

describe("the live feed inside the shell", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("passes on the snapshot and then every event", async () => {
    const shell = fakeShell();
    const { summaries, statuses } = collect(subscribeShellFeed);
    await flush();
    shell.snapshot.resolve({ connected: true, summary: { unreadMessages: 1 } });
    await flush();
    shell.emit("live://summary", { unreadMessages: 2 });
    shell.emit("live://status", false);
    expect(summaries).toEqual([{ unreadMessages: 1 }, { unreadMessages: 2 }]);
    expect(statuses).toEqual([true, false]);
  });

  it.each<[string, unknown, boolean[], unknown[]]>([
    ["a snapshot without a summary gives only the state", { connected: false, summary: null }, [false], []],
    ["a snapshot that is not an object gives nothing", null, [], []],
  ])("%s", async (_name, snapshot, wantStatus, wantSummaries) => {
    const shell = fakeShell();
    const { summaries, statuses } = collect(subscribeShellFeed);
    shell.snapshot.resolve(snapshot);
    await flush();
    expect(statuses).toEqual(wantStatus);
    expect(summaries).toEqual(wantSummaries);
  });

  it("ignores a failed snapshot", async () => {
    const shell = fakeShell();
    const { statuses } = collect(subscribeShellFeed);
    shell.snapshot.reject("no feed");
    await flush();
    shell.emit("live://status", true);
    expect(statuses).toEqual([true]);
  });

  it("after a stop delivers nothing and leaves no subscription, also one registered late", async () => {
    const shell = fakeShell({ holdRegistration: true });
    const { summaries, statuses, stop } = collect(subscribeShellFeed);
    stop();
    shell.register();
    shell.snapshot.resolve({ connected: true, summary: { a: 1 } });
    await flush();
    shell.emit("live://summary", { a: 2 });
    shell.emit("live://status", true);
    expect([summaries, statuses]).toEqual([[], []]);
    expect([...shell.listeners.values()].every((set) => set.size === 0)).toBe(true);
  });
});

// ---- in a plain browser ---------------------------------------------------------------------------------------

/** A response whose body the test writes chunk by chunk. */
class FakeStream {
  controller!: ReadableStreamDefaultController<Uint8Array>;
  cancelled = false;
  readonly body: ReadableStream<Uint8Array>;
  constructor() {
    this.body = new ReadableStream({
      start: (c) => {
        this.controller = c;
      },
      cancel: () => {
        this.cancelled = true;
      },
    });
  }
  write(text: string) {
    this.controller.enqueue(new TextEncoder().encode(text));
  }
  end() {
    this.controller.close();
  }
}

type FetchAnswer = Response | Error;

describe("the live feed in a plain browser", () => {
  let answers: Array<() => FetchAnswer>;
  let requests: Array<{ url: string; init: RequestInit; at: number }>;
  let summaries: unknown[];
  let statuses: boolean[];

  beforeEach(() => {
    vi.useFakeTimers();
    answers = [];
    requests = [];
    summaries = [];
    statuses = [];
    setApiToken("tok");
    vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
      requests.push({ url, init, at: Date.now() });
      const next = answers.shift();
      const answer = next ? next() : new Error("offline");
      if (answer instanceof Error) throw answer;
      return answer;
    });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
    setApiToken(null);
  });

  const start = () => {
    const got = collect(subscribeStreamFeed);
    ({ summaries, statuses } = got);
    return got.stop;
  };
  const streaming = () => {
    const stream = new FakeStream();
    answers.push(() => new Response(stream.body, { status: 200 }));
    return stream;
  };

  it("asks with the token, reads summaries cut anywhere, and skips everything else", async () => {
    const stream = streaming();
    start();
    await flush();
    expect(requests).toHaveLength(1);
    expect(requests[0].url).toBe("https://varkolin.ir/api/app/events");
    expect(requests[0].init.headers).toEqual({ Authorization: "Bearer tok", Accept: "text/event-stream" });
    expect(requests[0].init.cache).toBe("no-store");
    expect(statuses).toEqual([true]);

    stream.write('event: summary\ndata: {"unreadMess');
    await flush();
    expect(summaries).toEqual([]);
    stream.write('ages":1}\n\n: ka\n\nevent: ping\ndata: {}\n\nevent: summary\ndata: {bad\n\nevent: sum');
    stream.write('mary\ndata: {"text":"سلام"}\n');
    await flush();
    expect(summaries).toEqual([{ unreadMessages: 1 }]);
    stream.write('\nevent: summary\r\ndata: {"crlf":1}\r\n\r\n');
    await flush();
    expect(summaries).toEqual([{ unreadMessages: 1 }, { text: "سلام" }]);
  });

  it("stays idle for good without a token", async () => {
    setApiToken(null);
    start();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(requests).toHaveLength(0);
    expect(statuses).toEqual([]);
  });

  it.each([401, 403])("ends on %i without trying again", async (status) => {
    answers.push(() => new Response('{"status":"error"}', { status }));
    start();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(requests).toHaveLength(1);
    expect(statuses).toEqual([false]);
  });

  it("tries again after 3, 6, 12, 24, 48, 60 and 60 seconds, and from 3 again once a stream is accepted", async () => {
    const failures: Array<() => FetchAnswer> = [
      () => new Error("offline"),
      () => new Response("busy", { status: 503 }),
      () => new Response(null, { status: 200 }),
      () => new Error("offline"),
      () => new Error("offline"),
      () => new Error("offline"),
      () => new Error("offline"),
    ];
    answers.push(...failures);
    start();
    await vi.advanceTimersByTimeAsync(300_000);
    const gaps = (from: number) => requests.slice(from + 1).map((r, i) => r.at - requests[from + i].at);
    expect(gaps(0).slice(0, 7)).toEqual([3_000, 6_000, 12_000, 24_000, 48_000, 60_000, 60_000]);
    expect(statuses.every((s) => !s)).toBe(true);

    const stream = streaming();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(statuses.at(-1)).toBe(true);
    const opened = requests.length;
    const endedAt = Date.now();
    stream.end();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(statuses.at(-1)).toBe(false);
    expect(requests.slice(opened).map((r) => r.at - endedAt)).toEqual([STREAM_RETRY_FIRST_MS, 3_000 + 6_000]);
  });

  it("counts an event longer than the limit as a broken stream", async () => {
    const stream = streaming();
    start();
    await flush();
    stream.write("event: summary\ndata: " + "x".repeat(MAX_EVENT_CHARS));
    await flush();
    expect(stream.cancelled).toBe(true);
    expect(statuses).toEqual([true, false]);
    await vi.advanceTimersByTimeAsync(STREAM_RETRY_FIRST_MS);
    expect(requests).toHaveLength(2);
  });

  it("a stop aborts the running request and reports nothing more", async () => {
    const stream = streaming();
    const stop = start();
    await flush();
    stop();
    expect((requests[0].init.signal as AbortSignal).aborted).toBe(true);
    await flush();
    try {
      stream.write('event: summary\ndata: {"a":1}\n\n');
    } catch {
      // the page may already have dropped the stream
    }
    await vi.advanceTimersByTimeAsync(600_000);
    expect(statuses).toEqual([true]);
    expect(summaries).toEqual([]);
    expect(requests).toHaveLength(1);
  });

  it("a stop during the wait cancels the next attempt", async () => {
    const stop = start();
    await flush();
    expect(statuses).toEqual([false]);
    stop();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(requests).toHaveLength(1);
  });
});
