// Notifications and the live feed's last summary: the records and their fields of the data store.
import type { LiveSummary } from "../commands";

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
