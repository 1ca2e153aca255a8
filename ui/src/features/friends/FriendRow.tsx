// One friend in the friends column: a click opens the profile; on hover or focus, buttons to invite and to message.
import { MessageCircle, UserPlus } from "lucide-react";
import type { Friend } from "../../domains/friends";
import { classNames, SEPARATOR } from "../../shared/text/format";
import { useRouterStore } from "../../shared/state/navigation";
import { rankLabel } from "../../shared/text/ranks";
import { Avatar } from "../../shared/ui/Avatar";
import { openConversationWith } from "../../domains/friends/friendship";
import { IconButton } from "./IconButton";
import { inviteToLobby } from "../../domains/lobby";
import { positionLabel } from "../../domains/lobby";

export function FriendRow({ friend, canInvite }: { friend: Friend; canInvite: boolean }) {
  const navigate = useRouterStore((s) => s.navigate);
  const position = friend.mainPosition ? positionLabel(friend.mainPosition) : undefined;
  const name = friend.displayName;

  const message = async () => {
    const id = await openConversationWith(friend.userId);
    if (id !== null) navigate({ screen: "messages", conversationId: id });
  };

  return (
    <div className="group relative" data-friend={friend.userId}>
      <button
        type="button"
        onClick={() => navigate({ screen: "profile", playerId: friend.userId })}
        className="flex w-full items-center gap-2.5 rounded-lg px-2 py-1.5 text-start hover:bg-white/5 focus-visible:bg-white/5"
      >
        <Avatar
          name={name}
          url={friend.avatarUrl}
          size={34}
          online={friend.online}
          className={friend.online ? undefined : "opacity-50"}
        />
        <span className="min-w-0 flex-1">
          <span
            dir="auto"
            className={classNames(
              "block truncate text-[13px]",
              friend.online ? "font-bold text-text" : "text-text-dim",
            )}
          >
            {name}
          </span>
          <span className="block truncate text-[11px] text-text-dim">
            {rankLabel(friend.rank)}
            {position && SEPARATOR + position}
          </span>
        </span>
      </button>
      <div className="absolute inset-y-0 end-2 hidden items-center gap-1 group-focus-within:flex group-hover:flex">
        {canInvite && friend.online && (
          <IconButton
            label={"دعوت " + name + " به لابی"}
            Icon={UserPlus}
            onClick={() => void inviteToLobby(friend.userId, name)}
          />
        )}
        <IconButton label={"پیام به " + name} Icon={MessageCircle} onClick={() => void message()} />
      </div>
    </div>
  );
}
