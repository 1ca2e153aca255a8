// Notifications and the live feed's last summary: the records and their fields of the data store.
import { flag, isId, isRecord, text, textOrNull } from "../../shared/platform/guard";
import type { LiveSummary } from "../../shared/platform/commands";

export interface ServerNotification {
  id: number;
  type: string;
  title: string;
  body?: string | null;
  link?: string | null;
  read: boolean;
  createdAt: string;
  friendRequest?: { id: number; status: string } | null;
}

/** The live feed's summary, kept as the service sent it. */
export type { LiveSummary };

export interface LiveData {
  notifications: ServerNotification[];
  summary: LiveSummary | null;
}

export const liveDataStart = (): LiveData => ({
  notifications: [],
  summary: null,
});

/** One notification of the list, or null without an id. */
export const readNotification = (raw: unknown): ServerNotification | null => {
  if (!isRecord(raw) || !isId(raw.id)) return null;
  const request = isRecord(raw.friendRequest) && isId(raw.friendRequest.id) ? raw.friendRequest : null;
  return {
    ...raw,
    id: raw.id,
    type: text(raw.type),
    title: text(raw.title),
    body: textOrNull(raw.body),
    link: textOrNull(raw.link),
    read: flag(raw.read),
    createdAt: text(raw.createdAt),
    friendRequest: request ? { id: request.id as number, status: text(request.status) } : null,
  };
};
