// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const calls: Array<[string, unknown]> = [];
let answer: () => Promise<unknown> = async () => 42;

beforeEach(() => {
  calls.length = 0;
  answer = async () => 42;
  window.__VARKOLIN__ = {
    invoke: async (cmd, args) => {
      calls.push([cmd, args]);
      return answer();
    },
    listen: async () => () => {},
  };
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(1_000_000);
});

afterEach(() => {
  delete window.__VARKOLIN__;
  vi.useRealTimers();
  vi.resetModules();
});

async function load(relay: unknown = { udp: { host: "127.0.0.1", port: 8444 }, ws: "wss://x/relay" }) {
  const { useDataStore } = await import("../store");
  const { useRelayPingStore } = await import("./relayPing");
  useDataStore.setState({ lanRelay: relay as never });
  return useRelayPingStore;
}

describe("the relay probe", () => {
  it("probes the relay's UDP endpoint at most once a minute unless forced", async () => {
    const store = await load();
    await store.getState().probe();
    expect(calls).toEqual([["lan_probe", { host: "127.0.0.1", port: 8444 }]]);
    expect(store.getState()).toMatchObject({ myPing: 42, pingAt: 1_000_000 });
    vi.setSystemTime(1_059_999);
    await store.getState().probe();
    expect(calls.length).toBe(1);
    await store.getState().probe(true);
    expect(calls.length).toBe(2);
    vi.setSystemTime(1_059_999 + 60_000);
    await store.getState().probe();
    expect(calls.length).toBe(3);
  });

  it.each([
    ["no relay", null],
    ["a relay without UDP", { ws: "wss://x/relay" }],
  ])("sends nothing with %s", async (_n, relay) => {
    const store = await load(relay);
    await store.getState().probe(true);
    expect(calls).toEqual([]);
    expect(store.getState().myPing).toBeNull();
  });

  it.each([
    ["no answer", async () => null],
    ["a failing command", async () => Promise.reject("probe failed")],
  ])("keeps no ping after %s", async (_n, reply) => {
    const store = await load();
    await store.getState().probe();
    answer = reply;
    await store.getState().probe(true);
    expect(store.getState()).toMatchObject({ myPing: null, probing: false });
  });

  it("does nothing outside the desktop shell", async () => {
    delete window.__VARKOLIN__;
    const store = await load();
    await store.getState().probe(true);
    expect(store.getState()).toMatchObject({ myPing: null, pingAt: 0 });
  });
});
