// One row of the bell's list. A click marks it read and opens its screen, or its site page in the browser when no
// screen shows it; a pending friend request is answered in place.
import { useState } from "react";
import { answerFriendRequest } from "../../domains/friends/friendship";
import { siteUrl } from "../../shared/platform/api";
import type { ServerNotification } from "../../domains/live";
import { classNames, relativeTime } from "../../shared/text/format";
import { useRouterStore } from "../../shared/state/navigation";
import { routeFromSitePath } from "../../shared/state/routes";
import { openExternal } from "../../shared/platform/shell";
import { Button } from "../../shared/ui/Button";
import { markNotificationRead } from "./actions";
import { notificationTypeStyle } from "./styles";
import { TEXT } from "./texts";

export function NotificationItem({
  notification: n,
  onDone,
}: {
  notification: ServerNotification;
  onDone: () => void;
}) {
  const navigate = useRouterStore((s) => s.navigate);
  const { Icon, background, color } = notificationTypeStyle(n.type);
  const [answering, setAnswering] = useState(false);
  const answer = async (requestId: number, accept: boolean) => {
    setAnswering(true);
    await answerFriendRequest(requestId, accept);
    setAnswering(false);
  };
  const request = n.friendRequest?.status === "PENDING" ? n.friendRequest : null;
  const created = Date.parse(n.createdAt);

  const open = () => {
    if (!n.read) void markNotificationRead(n.id);
    const route = routeFromSitePath(n.link);
    if (route) navigate(route);
    else if (n.link) openExternal(siteUrl(n.link)).catch(() => {});
    onDone();
  };

  return (
    <div data-notification={n.id} className="border-b border-border last:border-b-0">
      <button
        type="button"
        onClick={open}
        className="flex w-full items-start gap-3 px-4 py-3 text-start hover:bg-white/5 focus-visible:bg-white/5"
      >
        <span className={classNames("flex h-9 w-9 shrink-0 items-center justify-center rounded-full", background)}>
          <Icon size={17} className={color} aria-hidden />
        </span>
        <span className="min-w-0 flex-1">
          <span className={classNames("block text-[13px]", n.read ? "text-text-dim" : "font-bold text-text")}>
            {n.title}
          </span>
          {n.body && (
            <span dir="auto" className="block truncate text-[12px] text-text-dim">
              {n.body}
            </span>
          )}
          {Number.isFinite(created) && (
            <span className="mt-0.5 block text-[11px] text-text-dim/70">{relativeTime(created)}</span>
          )}
        </span>
        {!n.read && (
          <span role="img" aria-label={TEXT.unread} className="mt-1.5 h-2 w-2 shrink-0 rounded-full bg-accent" />
        )}
      </button>
      {request && (
        <div className="flex gap-2 px-4 pb-3 ps-16">
          <Button size="sm" disabled={answering} onClick={() => void answer(request.id, true)}>
            {TEXT.accept}
          </Button>
          <Button size="sm" variant="subtle" disabled={answering} onClick={() => void answer(request.id, false)}>
            {TEXT.decline}
          </Button>
        </div>
      )}
    </div>
  );
}
