// LanBridge: the web service's ticket endpoint and the desktop shell's LAN commands, with the answers checked.
// The ticket and the lobby key go from the ticket answer straight into the connect request: nothing here keeps,
// logs or shows them.
import type { LanReply, LanRequest, LanSetupStatus, LanStatus } from "../../shared/platform/commands";
import { TEXT_SOMETHING_WRONG } from "../../shared/platform/action";
import { apiRequest } from "../../shared/platform/api";
import type { RelaySpec } from "../../domains/lobby";
import { isNumber, isRecord } from "../../shared/platform/guard";
import { invokeProgram } from "../../shared/platform/shell";
import { ShellReplyError } from "../../shared/platform/shellReplies";

const isText = (v: unknown): v is string => typeof v === "string";

export const TEXT_SERVICE_FAILED = "سرویس LAN خطا داد.";

/** The answer of the ticket endpoint: one member's admission to one lobby's relay. */
export interface LanTicket {
  address: string;
  hostAddress: string;
  ticket: string;
  lobbyKey: string;
  relay: RelaySpec;
  /** seconds until the ticket must be renewed, as the service sent it */
  refreshIn: unknown;
}

/** The part of the LAN service's status the interface reads; absent values are null. */
export type LanStatusView = Pick<LanStatus, "state" | "lobbyId" | "address" | "transport" | "rttMs" | "error">;

/** A reply of the LAN service that is not what it must be: counted as a failed request. */
export class LanReplyError extends Error {
  constructor(what: string) {
    super(TEXT_SERVICE_FAILED);
    this.name = "LanReplyError";
    this.cause = what;
  }
}

/** The part of a status the interface reads; the shell's idle reply has none of it but the state. */
function statusView(status: LanReply["status"]): LanStatusView {
  if (!("version" in status))
    return { state: status.state, lobbyId: null, address: null, transport: null, rttMs: null, error: null };
  const { state, lobbyId, address, transport, rttMs, error } = status;
  return { state, lobbyId, address, transport, rttMs, error };
}

// The relay's endpoints as the ticket gives them; an endpoint that is null or not readable is left out (the LAN
// service reads an absent endpoint as one not given).
function readRelay(relay: Record<string, unknown>): RelaySpec {
  const spec: RelaySpec = {};
  if (isText(relay.ws)) spec.ws = relay.ws;
  const udp = relay.udp;
  if (isRecord(udp) && isText(udp.host) && isNumber(udp.port)) spec.udp = { host: udp.host, port: udp.port };
  return spec;
}

/** The ticket endpoint's answer, or a failure when a part the connect needs is missing. */
function readTicket(data: unknown): LanTicket {
  if (
    !isRecord(data) ||
    !isText(data.address) ||
    !isText(data.hostAddress) ||
    !isText(data.ticket) ||
    !isText(data.lobbyKey) ||
    !isRecord(data.relay)
  ) {
    throw new Error(TEXT_SOMETHING_WRONG);
  }
  const { address, hostAddress, ticket, lobbyKey, relay, refreshIn } = data;
  return { address, hostAddress, ticket, lobbyKey, relay: readRelay(relay), refreshIn };
}

export async function getLanTicket(lobbyId: number): Promise<LanTicket> {
  const data = await apiRequest(`/api/posts/${encodeURIComponent(lobbyId)}/lan/ticket`, { method: "POST" });
  return readTicket(data);
}

export const getLanSetup = (): Promise<LanSetupStatus> => invokeProgram("lan_setup");

export async function installLanService(): Promise<void> {
  await invokeProgram("lan_install");
}

// Sends one request: the status of an `ok` reply, else a failure with the reply's own text. A reply the shell's
// reader refuses counts as a failed request (`LanReplyError`).
export async function sendLanRequest(request: LanRequest): Promise<LanStatusView> {
  let reply: LanReply;
  try {
    reply = await invokeProgram("lan_request", { request });
  } catch (e) {
    if (e instanceof ShellReplyError) throw new LanReplyError(String(e.cause));
    throw e;
  }
  if (!reply.ok) throw new Error(reply.error !== "" ? reply.error : TEXT_SERVICE_FAILED);
  return statusView(reply.status);
}

export const lanStatusRequest = () => sendLanRequest({ cmd: "status" });

export const lanConnectRequest = (lobbyId: number, ticket: LanTicket) =>
  sendLanRequest({
    cmd: "connect",
    lobbyId,
    address: ticket.address,
    ticket: ticket.ticket,
    lobbyKey: ticket.lobbyKey,
    relay: ticket.relay,
  });

export const lanRefreshRequest = (ticket: LanTicket) => sendLanRequest({ cmd: "refresh", ticket: ticket.ticket });

export const lanDisconnectRequest = () => sendLanRequest({ cmd: "disconnect" });
