// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Lobby } from "../../domains/lobby";
import { deferred, FakeShell, okReply, status } from "./testing";

let shell: FakeShell;
let lan: typeof import("./store").useLanStore;
let data: typeof import("../../domains/store").useDataStore;
let startLanResume: typeof import("./resume").startLanResume;
let stop: () => void = () => {};

const lobby = (id: number, myStatus: string | null) => ({ id, kind: "LAN", status: "ACTIVE", myStatus }) as Lobby;
const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(async () => {
  vi.useFakeTimers();
  vi.resetModules();
  shell = new FakeShell();
  shell.install();
  shell.current = status("connected", { lobbyId: 101, address: "10.77.0.5", transport: "udp", rttMs: 20 });
  lan = (await import("./store")).useLanStore;
  data = (await import("../../domains/store")).useDataStore;
  startLanResume = (await import("./resume")).startLanResume;
});

afterEach(async () => {
  stop();
  await lan.getState().disconnect();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete window.__VARKOLIN__;
});

describe("resume after a reload", () => {
  it("reconnects a member without installing, even when an update is due, with a new ticket", async () => {
    shell.setup = { ...(shell.setup as object), needsUpdate: true };
    data.setState({ lobbiesLoaded: true, lobbiesFetched: true, lobbies: [lobby(101, "ACCEPTED")] });
    stop = startLanResume();
    await settle();
    expect(shell.commands()).toEqual(["lan_request:status", "lan_setup", "lan_request:connect"]);
    expect(shell.ticketCalls).toEqual(["101"]);
    expect(lan.getState()).toMatchObject({ phase: "connected", lobbyId: 101, address: "10.77.0.5" });
  });

  it("waits for the lobby list before it decides", async () => {
    stop = startLanResume();
    await settle();
    expect(shell.commands()).toEqual(["lan_request:status"]);
    data.setState({ lobbies: [lobby(101, "HOST")] });
    await settle();
    expect(shell.commands()).toEqual(["lan_request:status"]);
    data.setState({ lobbiesLoaded: true, lobbiesFetched: true });
    await settle();
    expect(shell.lanRequests()).toEqual(["status", "connect"]);
  });

  it("keeps a surviving connection when the first list load fails, and decides on the first one that works", async () => {
    stop = startLanResume();
    await settle();
    // a failed load marks the list loaded with nothing in it
    data.setState({ lobbiesLoaded: true });
    await settle();
    expect(shell.lanRequests()).toEqual(["status"]);
    data.setState({ lobbiesLoaded: true, lobbiesFetched: true, lobbies: [lobby(101, "ACCEPTED")] });
    await settle();
    expect(shell.lanRequests()).toEqual(["status", "connect"]);
  });

  it.each([
    ["no longer a member", [lobby(101, "REMOVED")], {}],
    ["gone", [], { 101: null }],
    ["not in the list", [lobby(7, "HOST")], {}],
  ])("tells the service to disconnect when the lobby is %s, and leaves the store alone", async (_, lobbies, extra) => {
    data.setState({ lobbiesLoaded: true, lobbiesFetched: true, lobbies, extraLobbies: extra });
    stop = startLanResume();
    await settle();
    expect(shell.lanRequests()).toEqual(["status", "disconnect"]);
    expect(lan.getState()).toMatchObject({ phase: "idle", lobbyId: null, address: null });
  });

  it.each([
    ["idle", () => okReply(status("idle"))],
    ["in error", () => okReply(status("error", { lobbyId: 101, error: "revoked" }))],
    ["without a lobby", () => okReply(status("connecting"))],
    ["unanswered", () => Promise.reject("سرویس LAN جواب نداد.")],
    ["malformed", () => ({ ok: true, status: { state: "connected", lobbyId: "101" } })],
  ])("does nothing more when the status is %s", async (_, answer) => {
    shell.lan.status = answer;
    data.setState({ lobbiesLoaded: true, lobbiesFetched: true, lobbies: [lobby(101, "HOST")] });
    stop = startLanResume();
    await settle();
    expect(shell.commands()).toEqual(["lan_request:status"]);
  });

  it("drops its decision when unmounted or when the user connected first", async () => {
    data.setState({ lobbiesLoaded: true, lobbiesFetched: true, lobbies: [lobby(101, "HOST"), lobby(102, "HOST")] });
    const answer = deferred();
    shell.lan.status = () => answer.promise;
    const stopEarly = startLanResume();
    stopEarly();
    answer.resolve(okReply(shell.current));
    await settle();
    expect(shell.lanRequests()).toEqual(["status"]);

    const second = deferred();
    shell.lan.status = () => second.promise;
    stop = startLanResume();
    await lan.getState().connect(102);
    second.resolve(okReply(status("connected", { lobbyId: 101, address: "10.77.0.5" })));
    await settle();
    expect(shell.lanRequests()).toEqual(["status", "status", "connect"]);
    expect(lan.getState().lobbyId).toBe(102);
  });
});

describe("membership watch", () => {
  beforeEach(async () => {
    shell.lan.status = () => okReply(status("idle"));
    data.setState({ lobbiesLoaded: true, lobbiesFetched: true, lobbies: [lobby(101, "ACCEPTED")] });
    stop = startLanResume();
    await lan.getState().connect(101);
  });

  it.each<[string, () => void]>([
    ["the service reports the lobby gone", () => data.setState({ lobbies: [], extraLobbies: { 101: null } })],
    ["the user was removed", () => data.setState({ lobbies: [lobby(101, "REMOVED")] })],
  ])("disconnects when %s", async (_, change) => {
    change();
    await settle();
    expect(lan.getState().phase).toBe("idle");
    expect(shell.lanRequests().at(-1)).toBe("disconnect");
  });

  it("keeps the connection while the lobby was never loaded or the user still belongs", async () => {
    data.setState({ lobbies: [lobby(101, "HOST")] });
    data.setState({ lobbies: [] });
    await settle();
    expect(lan.getState().phase).toBe("connected");
    expect(shell.lanRequests()).not.toContain("disconnect");
  });
});
