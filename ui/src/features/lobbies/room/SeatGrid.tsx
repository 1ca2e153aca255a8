import { Crown, UserX } from "lucide-react";
import { createElement } from "react";
import { activeLobby, type Lobby, type LobbyRoom } from "../../../domains/lobby";
import { useDataStore } from "../../../domains/store";
import { classNames, toPersianDigits, SEPARATOR } from "../../../shared/text/format";
import { useRouterStore } from "../../../shared/state/navigation";
import { Avatar } from "../../../shared/ui/Avatar";
import { Button } from "../../../shared/ui/Button";
import { RankBadge } from "../../../shared/ui/RankBadge";
import { useAuthStore } from "../../../shared/state/session";
import { answerMember, requestJoin } from "../../../domains/lobby/actions";
import { computeSeats, joinablePositions, type Seat } from "../../../domains/lobby/rules";
import { positionIcon, positionLabel, positionShort } from "../../../domains/lobby";
import { useBusy } from "../../../shared/ui/useBusy";

/** The five seats of a standard lobby. */
export function SeatGrid({ lobby, room }: { lobby: Lobby; room: LobbyRoom | undefined }) {
  const user = useAuthStore((s) => s.user);
  const preferred = lobby.myStatus === "PENDING" ? lobby.myPosition : (user?.mainPosition ?? null);
  const seats = computeSeats(lobby, room, preferred);
  return (
    <div aria-label="جایگاههای لابی" role="list" className="grid grid-cols-5 gap-3">
      {seats.map((seat, i) => (
        <SeatCard key={seat.position} index={i} seat={seat} lobby={lobby} room={room} />
      ))}
    </div>
  );
}

interface SeatCardProps {
  index: number;
  seat: Seat;
  lobby: Lobby;
  room: LobbyRoom | undefined;
}

function SeatCard({ index, seat, lobby, room }: SeatCardProps) {
  const user = useAuthStore((s) => s.user);
  const inAnyLobby = useDataStore((s) => activeLobby(s.lobbies) !== undefined);
  const navigate = useRouterStore((s) => s.navigate);
  const { any: running, run } = useBusy();
  const { state, position } = seat;

  const person =
    state.kind === "host"
      ? {
          userId: lobby.host.id,
          name: lobby.host.displayName,
          avatarUrl: lobby.host.avatarUrl,
          rank: lobby.rank,
          own: null,
        }
      : state.kind === "member"
        ? (() => {
            const m = room?.accepted.find((a) => a.userId === state.userId);
            return (
              m && { userId: m.userId, name: m.displayName, avatarUrl: m.avatarUrl, rank: m.rank, own: m.position }
            );
          })()
        : undefined;

  const joinable = joinablePositions(lobby);
  const mainPosition = user?.mainPosition ?? null;
  const mayJoin = state.kind === "open" && !inAnyLobby && !lobby.myStatus && lobby.status === "ACTIVE";
  const joinLabel =
    mainPosition && joinable.includes(mainPosition)
      ? position === mainPosition
        ? "درخواست جوین"
        : null
      : joinable.includes(position)
        ? "جوین با این پوزیشن"
        : null;
  const waiting = state.kind === "open" && lobby.myStatus === "PENDING" && lobby.myPosition === position;
  const isOwn = person !== undefined && person.userId === user?.id;
  const mayKick = lobby.myStatus === "HOST" && state.kind === "member" && state.memberId !== null && !isOwn;

  return (
    <div
      role="listitem"
      aria-label={positionShort(position)}
      className={classNames(
        "relative flex min-h-[220px] flex-col items-center gap-2 overflow-hidden rounded-2xl border bg-surface-alt p-3 text-center",
        isOwn ? "border-primary" : "border-border",
        // a seat this party does not use: drawn faint by its frame, its words still readable
        state.kind === "unused" && "border-dashed bg-transparent",
      )}
    >
      <span className="pointer-events-none absolute -bottom-4 end-1 text-[90px] font-black text-white/4" aria-hidden>
        {toPersianDigits(index + 1)}
      </span>
      <p className="flex items-center gap-1 text-[12px] font-semibold text-text-dim">
        {createElement(positionIcon(position), { size: 14, "aria-hidden": true })}
        {positionShort(position) + SEPARATOR + positionLabel(position)}
      </p>
      <div className="flex flex-1 flex-col items-center justify-center gap-1.5">
        {person ? (
          <button
            type="button"
            className="flex flex-col items-center gap-1.5"
            onClick={() => navigate({ screen: "profile", playerId: person.userId })}
          >
            <Avatar name={person.name} url={person.avatarUrl} size={52} />
            <span dir="auto" className="text-[13px] font-semibold">
              {person.name}
            </span>
            <RankBadge rank={person.rank} />
            {person.own && person.own !== position && (
              <span className="text-[11px] text-text-dim">{"پوزیشن اصلی: " + positionLabel(person.own)}</span>
            )}
          </button>
        ) : state.kind === "member" ? (
          <>
            {createElement(positionIcon(position), { size: 28, "aria-hidden": true, className: "text-text-dim" })}
            <span className="text-[13px] text-text-dim">پر شده</span>
          </>
        ) : state.kind === "open" ? (
          <>
            <span
              className={classNames(
                "flex h-[52px] w-[52px] items-center justify-center rounded-full border-2",
                waiting ? "soft-pulse border-warning text-warning" : "border-dashed border-white/20 text-text-dim",
              )}
            >
              {createElement(positionIcon(position), { size: 22, "aria-hidden": true })}
            </span>
            <span className="text-[13px] text-text-dim">{waiting ? "منتظر جواب میزبان" : "جای خالی"}</span>
            {state.requests > 0 && (
              <span className="text-[11px] text-accent">{toPersianDigits(state.requests) + " درخواست"}</span>
            )}
          </>
        ) : (
          <span className="text-[12px] text-text-dim">توی این پارتی نیست</span>
        )}
      </div>
      <div className="flex min-h-8 items-center gap-2 text-[12px]">
        {state.kind === "host" && (
          <span className="flex items-center gap-1 text-warning">
            <Crown size={14} aria-hidden /> میزبان
          </span>
        )}
        {isOwn && <span className="font-semibold text-accent">تو</span>}
        {mayKick && (
          <Button
            variant="ghost"
            size="sm"
            disabled={running}
            onClick={() => void run("kick", () => answerMember(lobby.id, state.memberId!, "kick"))}
          >
            <UserX size={14} aria-hidden />
            حذف از پارتی
          </Button>
        )}
        {mayJoin && joinLabel && (
          <Button size="sm" disabled={running} onClick={() => void run("join", () => requestJoin(lobby.id, position))}>
            {joinLabel}
          </Button>
        )}
      </div>
    </div>
  );
}
