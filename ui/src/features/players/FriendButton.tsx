// The friendship control of one player, and the message button beside it.
import { Check, MessageCircle, UserPlus } from "lucide-react";
import { parseId } from "../../shared/platform/ids";
import { useRouterStore } from "../../shared/state/navigation";
import { Button } from "../../shared/ui/Button";
import {
  answerFriendRequest,
  cancelFriendRequest,
  openConversationWith,
  sendFriendRequest,
} from "../../domains/friends/friendship";
import type { FriendLink } from "./types";
import { useBusy } from "../../shared/ui/useBusy";

const T = {
  friends: "دوستید",
  sent: "درخواست رفت",
  cancelHint: "برای لغو درخواست بزن",
  accept: "قبول درخواست دوستی",
  ask: "درخواست دوستی",
  message: "پیام",
  messageTo: "پیام به ",
};

interface FriendButtonProps {
  userId: number;
  link: FriendLink;
  onChange: (link: FriendLink) => void;
  size?: "sm" | "md";
}

export function FriendButton({ userId, link, onChange, size = "md" }: FriendButtonProps) {
  const { any: busy, run: runBusy } = useBusy();
  const run = (action: () => Promise<FriendLink | null>) =>
    runBusy("friend", async () => {
      const next = await action();
      if (next) onChange(next);
    });
  const { state, requestId } = link;

  if (state === "FRIENDS") {
    return (
      <span className="inline-flex items-center gap-1.5 px-2 text-[12px] font-semibold text-success">
        <Check size={14} aria-hidden />
        {T.friends}
      </span>
    );
  }
  if (state === "OUTGOING") {
    return (
      <Button
        variant="subtle"
        size={size}
        title={T.cancelHint}
        disabled={busy || requestId === null}
        onClick={() =>
          run(async () =>
            requestId !== null && (await cancelFriendRequest(requestId)) ? { state: "NONE", requestId: null } : null,
          )
        }
      >
        {T.sent}
      </Button>
    );
  }
  if (state === "INCOMING") {
    return (
      <Button
        size={size}
        disabled={busy || requestId === null}
        onClick={() =>
          run(async () =>
            requestId !== null && (await answerFriendRequest(requestId, true)) ? { state: "FRIENDS", requestId } : null,
          )
        }
      >
        {T.accept}
      </Button>
    );
  }
  return (
    <Button
      variant="subtle"
      size={size}
      disabled={busy}
      onClick={() =>
        run(async () => {
          const id = await sendFriendRequest(userId);
          return id !== null ? { state: "OUTGOING", requestId: id } : null;
        })
      }
    >
      <UserPlus size={14} aria-hidden />
      {T.ask}
    </Button>
  );
}

/** Opens the conversation with the player on the messages screen. */
export function MessageButton({ userId, name, compact = false }: { userId: number; name: string; compact?: boolean }) {
  const navigate = useRouterStore((s) => s.navigate);
  const { any: busy, run } = useBusy();
  const open = () =>
    run("message", async () => {
      const conversationId = parseId(await openConversationWith(userId));
      if (conversationId !== null) navigate({ screen: "messages", conversationId });
    });
  return (
    <Button
      variant="subtle"
      size={compact ? "sm" : "md"}
      title={T.message}
      aria-label={compact ? T.messageTo + name : undefined}
      disabled={busy}
      onClick={open}
      className={compact ? "w-8 px-0" : undefined}
    >
      <MessageCircle size={14} aria-hidden />
      {compact ? null : T.message}
    </Button>
  );
}
