// LanBridge: the web service's ticket endpoint and the desktop shell's LAN commands, with the answers checked.
// The ticket and the lobby key go from the ticket answer straight into the connect request: nothing here keeps,
// logs or shows them.
import type { LanRequest, LanSetupStatus, LanState, LanStatus, LanTransport } from "../../shared/platform/commands";
import { TEXT_SOMETHING_WRONG } from "../../shared/platform/action";
import { apiRequest } from "../../shared/platform/api";
import type { RelaySpec } from "../../domains/lobby";
import { invokeProgram } from "../../shared/platform/shell";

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

const STATES: readonly LanState[] = ["idle", "connecting", "connected", "reconnecting", "error"];
const TRANSPORTS: readonly LanTransport[] = ["udp", "ws"];

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);
const isText = (v: unknown): v is string => typeof v === "string";

/** A key that may be absent or null, else must pass the check; gives null for absent. */
function optional<T>(value: unknown, check: (v: unknown) => v is T, key: string): T | null {
  if (value === undefined || value === null) return null;
  if (!check(value)) throw new LanReplyError("status." + key);
  return value;
}

const isCount = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v >= 0;
const isState = (v: unknown): v is LanState => STATES.includes(v as LanState);
const isTransport = (v: unknown): v is LanTransport => TRANSPORTS.includes(v as LanTransport);

/** Reads a `LanStatus` as the service or the shell's idle reply gives it; throws `LanReplyError` on a bad one. */
export function readLanStatus(value: unknown): LanStatusView {
  if (!isObject(value) || !isState(value.state)) throw new LanReplyError("status.state");
  return {
    state: value.state,
    lobbyId: optional(value.lobbyId, isCount, "lobbyId"),
    address: optional(value.address, isText, "address"),
    transport: optional(value.transport, isTransport, "transport"),
    rttMs: optional(value.rttMs, isCount, "rttMs"),
    error: optional(value.error, isText, "error"),
  };
}

/** Reads a reply line: the status of an `ok` reply, else a failure with the reply's own text. */
export function readLanReply(reply: unknown): LanStatusView {
  if (!isObject(reply) || typeof reply.ok !== "boolean") throw new LanReplyError("ok");
  if (!reply.ok) throw new Error(isText(reply.error) && reply.error !== "" ? reply.error : TEXT_SERVICE_FAILED);
  return readLanStatus(reply.status);
}

function readTicket(data: unknown): LanTicket {
  const ok =
    isObject(data) &&
    isText(data.address) &&
    isText(data.hostAddress) &&
    isText(data.ticket) &&
    isText(data.lobbyKey) &&
    isObject(data.relay);
  if (!ok) throw new Error(TEXT_SOMETHING_WRONG);
  return data as unknown as LanTicket;
}

export async function getLanTicket(lobbyId: number): Promise<LanTicket> {
  const data = await apiRequest(`/api/posts/${encodeURIComponent(lobbyId)}/lan/ticket`, { method: "POST" });
  return readTicket(data);
}

export const getLanSetup = (): Promise<LanSetupStatus> => invokeProgram("lan_setup");

export async function installLanService(): Promise<void> {
  await invokeProgram("lan_install");
}

export async function sendLanRequest(request: LanRequest): Promise<LanStatusView> {
  return readLanReply(await invokeProgram("lan_request", { request }));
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
