// One player of the search: rank stripe, avatar, name, rank and position, behaviour score, and for another player
// the friendship and message buttons.
import { BadgeCheck } from "lucide-react";
import type { KeyboardEvent } from "react";
import { formatPersianNumber } from "../../shared/text/format";
import { useRouterStore } from "../../shared/state/navigation";
import { rankColor } from "../../shared/text/ranks";
import { Avatar } from "../../shared/ui/Avatar";
import { RankBadge } from "../../shared/ui/RankBadge";
import { PositionChip } from "../../domains/lobby";
import { FriendButton, MessageButton } from "./FriendButton";
import type { FriendLink, PlayerSummary } from "./types";
import { scoreGrade, TONE_COLOURS } from "./vocab";

const T = {
  verified: "رنک تأییدشده",
  self: "خودت",
  online: "آنلاین",
  offline: "آفلاین",
  behavior: "امتیاز رفتار",
};

export function PlayerCard({
  player,
  onFriendChange,
}: {
  player: PlayerSummary;
  onFriendChange: (id: number, link: FriendLink) => void;
}) {
  const navigate = useRouterStore((s) => s.navigate);
  const open = () => navigate({ screen: "profile", playerId: player.id });
  const onKeyDown = (e: KeyboardEvent<HTMLElement>) => {
    if (e.target === e.currentTarget && (e.key === "Enter" || e.key === " ")) {
      e.preventDefault();
      open();
    }
  };
  const grade = scoreGrade(player.behaviorScore);
  return (
    // A press anywhere on the card opens the profile; for the keyboard and assistive technology the name is the
    // card's one link, so the friend and message buttons are never inside another control.
    <article
      aria-label={player.displayName}
      onClick={open}
      className="lift relative flex cursor-pointer flex-col gap-3 overflow-hidden rounded-2xl border border-border bg-surface-alt p-4 pt-5"
    >
      <span className="absolute inset-x-0 top-0 h-1" style={{ background: rankColor(player.rank) }} />
      <div className="flex items-center gap-3">
        <Avatar name={player.displayName} url={player.avatarUrl} size={46} online={player.online} />
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-1.5">
            <span
              role="link"
              tabIndex={0}
              dir="auto"
              onKeyDown={onKeyDown}
              className="truncate rounded text-[14px] font-bold focus-visible:outline-2 focus-visible:outline-primary"
            >
              {player.displayName}
            </span>
            {player.verified ? (
              <BadgeCheck size={15} className="shrink-0 text-accent" aria-label={T.verified}>
                <title>{T.verified}</title>
              </BadgeCheck>
            ) : null}
          </div>
          <span className="text-[12px] text-text-dim">
            {player.isSelf ? T.self : player.online ? T.online : T.offline}
          </span>
        </div>
      </div>
      <div className="flex flex-wrap items-center gap-2">
        <RankBadge rank={player.rank} />
        {player.mainPosition ? <PositionChip position={player.mainPosition} muted /> : null}
      </div>
      <div className="flex items-center gap-2 text-[12px]">
        <span className="text-text-dim">{T.behavior}</span>
        <span className="font-bold">{formatPersianNumber(player.behaviorScore)}</span>
        <span className="font-semibold" style={{ color: TONE_COLOURS[grade.tone] }}>
          {grade.label}
        </span>
      </div>
      {!player.isSelf && player.friend ? (
        <footer
          className="flex items-center gap-2 border-t border-border pt-3"
          onClick={(e) => e.stopPropagation()}
          onKeyDown={(e) => e.stopPropagation()}
        >
          <FriendButton
            userId={player.id}
            link={player.friend}
            size="sm"
            onChange={(link) => onFriendChange(player.id, link)}
          />
          <MessageButton userId={player.id} name={player.displayName} compact />
        </footer>
      ) : null}
    </article>
  );
}
