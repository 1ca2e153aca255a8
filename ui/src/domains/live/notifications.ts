// The load of the notification list: the live updates call it, and so does the answer to a friend request, whose
// entry in the list shows the answer.
import { apiRequest } from "../../shared/platform/api";
import { listOf } from "../../shared/platform/guard";
import { readNotification } from "./records";
import { useDataStore } from "../store";

/** Replaces the notification list with the service's (newest first); a failure keeps what the store had. */
export async function loadNotifications(): Promise<void> {
  try {
    const list = await apiRequest<unknown>("/api/dashboard/notifications");
    if (Array.isArray(list)) useDataStore.setState({ notifications: listOf(list, readNotification) });
  } catch {
    // the next summary, poll or focus brings the list
  }
}
