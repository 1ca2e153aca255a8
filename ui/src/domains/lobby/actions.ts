// The data store's lobby actions. Loads change the store quietly; user actions run through runAction, which shows
// the toasts and turns every failure into a result the caller can test. Ids go into paths encoded. The loads and
// the invitation are in ./loads.
import { useAuthStore } from "../../shared/state/session";
import { actionFailed, runAction, type ActionFailed, type RefusalSink } from "../../shared/platform/action";
import { apiRequest } from "../../shared/platform/api";
import { findLobby, readLobbyMessage } from "./records";
import { useDataStore } from "../store";
import { listOf } from "../../shared/platform/guard";
import { dropRoom, enc, loadLobbies, loadLobby, loadRoom, maySeeRoom, postPath } from "./loads";
import { showToast } from "../../shared/state/toast";
import { lanCreateBody, standardCreateBody, type LanCreateForm, type StandardCreateForm } from "./forms";
import { quickMatchPath } from "./rules";

const TEXT = {
  joined: "به لابی اضافه شدی.",
  requested: "درخواستت رفت؛ وقتی میزبان جواب بده خبرت میکنیم.",
  withdrawn: "درخواستت رو پس گرفتی.",
  left: "از لابی بیرون اومدی.",
  closed: "لابیت بسته شد.",
  balanced: "تیمها بر اساس رنک چیده شدن.",
  accepted: "قبولش کردی.",
  rejected: "درخواست رد شد.",
  kicked: "از پارتی حذف شد.",
  inviteAccepted: "به پارتی پیوستی.",
  inviteDeclined: "دعوت رد شد.",
  edited: "لابی بهروز شد.",
  extended: "لابیت ۲۴ ساعت دیگه باز میمونه.",
  republished: "لابیت دوباره منتشر شد.",
};

const ANSWER_TITLES = { accept: TEXT.accepted, reject: TEXT.rejected, kick: TEXT.kicked } as const;
export type MemberAnswer = keyof typeof ANSWER_TITLES;

export interface QuickMatchResult {
  lobbyId: number | null;
  alreadyInParty: boolean;
}

const set = useDataStore.setState;
const get = useDataStore.getState;

export async function loadLobbyMessages(id: number, viewing: boolean): Promise<void> {
  try {
    const query = new URLSearchParams({ viewing: viewing ? "1" : "0" });
    const list = await apiRequest<unknown>(postPath(id) + "/messages?" + query.toString());
    if (Array.isArray(list)) set({ lobbyMessages: { ...get().lobbyMessages, [id]: listOf(list, readLobbyMessage) } });
  } catch {
    // the chat keeps what it shows
  }
}

/** The list and the lobby together, then the room when the user may see it; else the old room goes. */
export async function reloadLobby(id: number): Promise<void> {
  await Promise.all([loadLobbies(), loadLobby(id)]);
  const lobby = findLobby(get(), id);
  if (maySeeRoom(lobby)) await loadRoom(id);
  else if (lobby !== undefined) dropRoom(id);
}

async function createWith(body: object, refused?: RefusalSink): Promise<number | null> {
  const r = await runAction(
    () => apiRequest<{ id: number }>("/api/posts", { method: "POST", body }),
    undefined,
    refused,
  );
  return afterNewLobby(r);
}

/** Reloads a lobby the service has just made and gives its id. */
async function afterNewLobby(r: { id: number } | ActionFailed): Promise<number | null> {
  if (actionFailed(r)) return null;
  const id = typeof r?.id === "number" ? r.id : null;
  if (id === null) await loadLobbies();
  else await reloadLobby(id);
  return id;
}

const ownRank = () => useAuthStore.getState().user?.rank || "UNRANKED";

export const createLobby = (form: StandardCreateForm, refused?: RefusalSink) =>
  createWith(standardCreateBody(form, ownRank()), refused);
export const createLanLobby = (form: LanCreateForm, refused?: RefusalSink) =>
  createWith(lanCreateBody(form, ownRank()), refused);

export async function lanAction(id: number, body: { action: string } & Record<string, unknown>): Promise<boolean> {
  const title = body.action === "balance" ? TEXT.balanced : undefined;
  const r = await runAction(() => apiRequest(postPath(id) + "/lan", { method: "POST", body }), title);
  if (actionFailed(r)) return false;
  await Promise.all([loadRoom(id), loadLobby(id)]);
  return true;
}

export async function quickMatch(isp: string | null, ping: number | null): Promise<QuickMatchResult | null> {
  const r = await runAction(() => apiRequest<QuickMatchResult>(quickMatchPath(isp, ping)));
  return actionFailed(r) ? null : r;
}

/** Asks to join (with a position when given); true only when the user is in at once. */
export async function requestJoin(id: number, position?: string | null): Promise<boolean> {
  const body = position ? { position } : {};
  const r = await runAction(() => apiRequest<{ status?: string }>(postPath(id) + "/join", { method: "POST", body }));
  if (actionFailed(r)) return false;
  const accepted = r?.status === "ACCEPTED";
  showToast("success", accepted ? TEXT.joined : TEXT.requested);
  await reloadLobby(id);
  return accepted;
}

/** A user action on one lobby that reloads it afterwards; true on success. */
async function actAndReload(
  id: number,
  call: () => Promise<unknown>,
  title?: string,
  refused?: RefusalSink,
): Promise<boolean> {
  const r = await runAction(call, title, refused);
  if (actionFailed(r)) return false;
  await reloadLobby(id);
  return true;
}

const leave = (id: number, title: string) =>
  actAndReload(id, () => apiRequest(postPath(id) + "/leave", { method: "DELETE" }), title);

export const withdraw = (id: number) => leave(id, TEXT.withdrawn);
export const leaveLobby = (id: number) => leave(id, TEXT.left);

export async function closeLobby(id: number): Promise<boolean> {
  const r = await runAction(() => apiRequest(postPath(id), { method: "DELETE" }), TEXT.closed);
  if (actionFailed(r)) return false;
  set({ extraLobbies: { ...get().extraLobbies, [id]: null } });
  await loadLobbies();
  return true;
}

export const answerMember = (id: number, memberId: number, action: MemberAnswer) =>
  actAndReload(
    id,
    () => apiRequest(postPath(id) + "/members/" + enc(memberId), { method: "PATCH", body: { action } }),
    ANSWER_TITLES[action],
  );

export const respondInvite = (id: number, accept: boolean) =>
  actAndReload(
    id,
    () => apiRequest(postPath(id) + "/respond", { method: "PATCH", body: { action: accept ? "accept" : "decline" } }),
    accept ? TEXT.inviteAccepted : TEXT.inviteDeclined,
  );

export async function sendLobbyMessage(id: number, text: string): Promise<boolean> {
  const r = await runAction(() => apiRequest(postPath(id) + "/messages", { method: "POST", body: { body: text } }));
  if (actionFailed(r)) return false;
  await loadLobbyMessages(id, true);
  return true;
}

export const editLobby = (id: number, changes: object, refused?: RefusalSink) =>
  actAndReload(id, () => apiRequest(postPath(id), { method: "PATCH", body: changes }), TEXT.edited, refused);

export const extendLobby = (id: number) =>
  actAndReload(id, () => apiRequest(postPath(id) + "/extend", { method: "POST" }), TEXT.extended);

export async function republishLobby(id: number): Promise<number | null> {
  const r = await runAction(
    () => apiRequest<{ id: number }>(postPath(id) + "/republish", { method: "POST" }),
    TEXT.republished,
  );
  return afterNewLobby(r);
}
