// How a chat's messages are laid out: system lines (or the card of a game-platform group link), and the other
// messages in groups by sender. Pure, so the rules are tested without rendering.
import { isSteamVoiceLink } from "../platform/voiceLink";

export interface MessageListItem {
  id: number;
  senderId: number;
  senderName?: string;
  text: string;
  /** Sent at, ms since the epoch. */
  at: number;
  system?: boolean;
}

/** Messages of one sender further apart than this start a new group. */
export const GROUP_GAP_MS = 300_000;

export type ChatRow =
  | { kind: "system"; id: number; text: string; at: number }
  | { kind: "steamGroup"; id: number; text: string; url: string }
  | {
      kind: "message";
      id: number;
      own: boolean;
      /** The group's first message: it carries the sender's name for others' messages. */
      startsGroup: boolean;
      senderName: string;
      text: string;
      at: number;
      seen: boolean;
    };

const ADDRESS = /https?:\/\/\S+/i;

function systemRow(m: MessageListItem): ChatRow {
  const address = ADDRESS.exec(m.text);
  if (address && isSteamVoiceLink(address[0])) {
    const text = (m.text.slice(0, address.index) + m.text.slice(address.index + address[0].length)).trim();
    return { kind: "steamGroup", id: m.id, text, url: address[0] };
  }
  return { kind: "system", id: m.id, text: m.text, at: m.at };
}

/** The rows of a chat for the user `ownUserId`; own messages at or before `seenUpTo` are marked seen. */
export function chatRows(
  messages: readonly MessageListItem[],
  ownUserId: number,
  seenUpTo: number | null = null,
): ChatRow[] {
  return messages.map((m, i) => {
    if (m.system) return systemRow(m);
    const prev = i > 0 ? messages[i - 1] : undefined;
    const startsGroup =
      prev === undefined || prev.system === true || prev.senderId !== m.senderId || m.at - prev.at > GROUP_GAP_MS;
    const own = m.senderId === ownUserId;
    return {
      kind: "message",
      id: m.id,
      own,
      startsGroup,
      senderName: m.senderName ?? "",
      text: m.text,
      at: m.at,
      seen: own && seenUpTo !== null && m.at <= seenUpTo,
    };
  });
}
