// A fake desktop shell and ticket endpoint for the LAN store's tests: it records every command, answers the LAN
// service's requests from handlers the test sets, and can hold an answer back until the test releases it.
import { vi } from "vitest";
import type { LanStatus } from "../../shared/platform/commands";

import { deferred as settledByHand, type Deferred } from "../../shared/ui/testing";

export type { Deferred };
export const deferred = <T = unknown>(): Deferred<T> => settledByHand<T>();

export const status = (state: LanStatus["state"], extra: Partial<LanStatus> = {}): LanStatus => ({
  version: "0.2.0",
  state,
  lobbyId: null,
  address: null,
  transport: null,
  rttMs: null,
  error: null,
  sent: 0,
  received: 0,
  dropped: 0,
  ...extra,
});

export const okReply = (s: LanStatus) => ({ ok: true, status: s });

export const TICKET = {
  address: "10.77.0.5",
  hostAddress: "10.77.0.1",
  ticket: "v1.secret-ticket-one",
  lobbyKey: "c2VjcmV0LWxvYmJ5LWtleS0zMi1ieXRlcy1sb25nISE=",
  relay: { udp: { host: "relay.example", port: 3478 }, ws: "wss://relay.example/lan" },
  refreshIn: 600,
};

type Handler = (args: Record<string, unknown>) => unknown;
type TicketAnswer = { status: number; body: unknown } | Promise<{ status: number; body: unknown }>;

export class FakeShell {
  readonly calls: Array<[string, Record<string, unknown>]> = [];
  readonly ticketCalls: string[] = [];
  setup: unknown = {
    supported: true,
    installed: true,
    running: true,
    bundledVersion: "0.2.0",
    installedVersion: "0.2.0",
    needsUpdate: false,
  };
  handlers: Record<string, Handler> = {
    lan_setup: () => this.setup,
    lan_install: () => null,
    lan_probe: () => 42,
  };
  /** What the fake LAN service reports: connect and disconnect change it, status reads it. */
  current = status("idle");
  /** Answers of `lan_request` by the request's `cmd`. */
  lan: Record<string, Handler> = {
    status: () => okReply(this.current),
    connect: (r) => {
      this.current = status("connected", {
        lobbyId: r.lobbyId as number,
        address: r.address as string,
        transport: "udp",
        rttMs: 31,
      });
      return okReply(this.current);
    },
    refresh: () => okReply(this.current),
    disconnect: () => {
      this.current = status("idle");
      return okReply(this.current);
    },
  };
  ticket: (lobbyId: string) => TicketAnswer = () => ({ status: 200, body: { status: "success", data: TICKET } });

  install(): void {
    window.__VARKOLIN__ = {
      invoke: async (cmd, args = {}) => {
        this.calls.push([cmd, args]);
        if (cmd === "lan_request") {
          const request = args.request as Record<string, unknown>;
          const handler = this.lan[request.cmd as string];
          return handler(request);
        }
        const handler = this.handlers[cmd];
        if (!handler) throw new Error("unexpected command " + cmd);
        return handler(args);
      },
      listen: async () => () => {},
    };
    vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
      const m = /\/api\/posts\/([^/]+)\/lan\/ticket$/.exec(new URL(url).pathname);
      if (!m || init.method !== "POST") return new Response(JSON.stringify({ status: "error" }), { status: 404 });
      this.ticketCalls.push(m[1]);
      const answer = await this.ticket(m[1]);
      return new Response(JSON.stringify(answer.body), { status: answer.status });
    });
  }

  /** The `cmd`s of the LAN requests sent so far, in order. */
  lanRequests(): string[] {
    return this.calls.filter(([c]) => c === "lan_request").map(([, a]) => (a.request as { cmd: string }).cmd);
  }

  commands(): string[] {
    return this.calls.map(([c, a]) => (c === "lan_request" ? "lan_request:" + (a.request as { cmd: string }).cmd : c));
  }
}

export const ticketOk = (data: unknown = TICKET) => ({ status: 200, body: { status: "success", data } });
export const ticketFail = (code: number, message: string) => ({ status: code, body: { status: "error", message } });
