// The notification list and its mark-read calls.
import { HttpError } from './http.js';

export const TEXT_NOTIFICATION_GONE = 'این اعلان پیدا نشد.';

export function registerNotifications(router, { store }) {
  router.add('GET', '/api/dashboard/notifications', async ({ userId }) => store.notificationsOf(userId));

  router.add('PATCH', '/api/dashboard/notifications', async ({ userId }) => {
    store.markAllRead(userId);
    return null;
  });

  router.add('PATCH', '/api/notifications/:id', async ({ userId, params }) => {
    if (!store.markRead(userId, params.id)) throw new HttpError(404, TEXT_NOTIFICATION_GONE);
    return null;
  });
}
