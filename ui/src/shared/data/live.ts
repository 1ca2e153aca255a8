// Notifications and the live feed's last summary: the records and their fields of the data store.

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

export interface LiveSummary {
  latestUnreadAt: string | null;
  unreadNotifications: number;
  unreadMessages: number;
  party: unknown;
  nationalInternet: boolean;
  lanNetwork: boolean;
}

export interface LiveData {
  notifications: ServerNotification[];
  summary: LiveSummary | null;
}

export const liveDataStart = (): LiveData => ({
  notifications: [],
  summary: null,
});
