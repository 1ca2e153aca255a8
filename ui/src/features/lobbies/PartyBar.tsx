import { Crown, X } from "lucide-react";
import { createElement } from "react";
import { activeLobby, isLobbyFull, type Lobby, type LobbyRoom } from "../../domains/lobby";
import { useDataStore } from "../../domains/store";
import { classNames, toPersianDigits, SEPARATOR } from "../../shared/text/format";
import { useRouterStore } from "../../shared/state/navigation";
import { Avatar } from "../../shared/ui/Avatar";
import { Button } from "../../shared/ui/Button";
import { useAuthStore } from "../../shared/state/session";
import { computeSeats } from "../../domains/lobby/rules";
import { gameModeLabel, POSITIONS, positionIcon, positionLabel, TEAMS, teamColor } from "../../domains/lobby";
import { respondInvite } from "../../domains/lobby/actions";
import { lanSeatList } from "./room/roomRules";
import { useBusy } from "../../shared/ui/useBusy";

const of = (m: number, n: number) => `${toPersianDigits(m)} از ${toPersianDigits(n)} نفر`;

/** The strip under every screen that keeps the user's own lobby, invitation or requests in view. */
export function PartyBar() {
  const lobbies = useDataStore((s) => s.lobbies);
  const rooms = useDataStore((s) => s.rooms);
  const route = useRouterStore((s) => s.route);
  const navigate = useRouterStore((s) => s.navigate);
  const { any: running, run } = useBusy();
  const showing = (id: number) => route.screen === "lobby" && route.lobbyId === id;
  const open = (id: number) => navigate({ screen: "lobby", lobbyId: id });

  const mine = activeLobby(lobbies);
  const invited = lobbies.find((l) => l.myStatus === "INVITED");
  const pending = lobbies.filter((l) => l.myStatus === "PENDING");
  if (!mine && !invited && pending.length === 0) return null;

  let content;
  if (mine) {
    content = (
      <>
        <ActiveLobbySummary lobby={mine} />
        {mine.kind === "LAN" ? (
          <LanPartySlots lobby={mine} room={rooms[mine.id]} />
        ) : (
          <PartySlots lobby={mine} room={rooms[mine.id]} />
        )}
        {!showing(mine.id) && (
          <Button size="sm" className="ms-auto" onClick={() => open(mine.id)}>
            باز کردن لابی
          </Button>
        )}
      </>
    );
  } else if (invited) {
    content = (
      <>
        <div className="flex flex-col">
          <span className="text-[13px] font-semibold">{invited.host.displayName + " دعوتت کرده به لابیش"}</span>
          <span className="text-[11px] text-text-dim">
            {gameModeLabel(invited.gameMode) + SEPARATOR + of(invited.memberCount, invited.partySize)}
          </span>
        </div>
        <div className="ms-auto flex items-center gap-2">
          <Button variant="ghost" size="sm" onClick={() => open(invited.id)}>
            دیدن لابی
          </Button>
          <Button
            variant="subtle"
            size="sm"
            aria-label="رد دعوت"
            disabled={running}
            onClick={() => void run("decline", () => respondInvite(invited.id, false))}
          >
            <X size={14} aria-hidden />
          </Button>
          <Button
            size="sm"
            disabled={running}
            onClick={() => void run("accept", () => respondInvite(invited.id, true))}
          >
            قبول
          </Button>
        </div>
      </>
    );
  } else {
    const one = pending.length === 1 ? pending[0] : null;
    content = (
      <>
        <span className="soft-pulse h-2 w-2 rounded-full bg-warning" aria-hidden />
        <div className="flex flex-col">
          <span className="text-[13px] font-semibold">
            {one ? "منتظر جواب " + one.host.displayName + "…" : `منتظر جواب ${toPersianDigits(pending.length)} میزبان…`}
          </span>
          <span className="text-[11px] text-text-dim">وقتی قبولت کنن همینجا و با نوتیف خبردار میشی.</span>
        </div>
        {one && !showing(one.id) && (
          <Button variant="ghost" size="sm" className="ms-auto" onClick={() => open(one.id)}>
            دیدن لابی
          </Button>
        )}
      </>
    );
  }

  return (
    <div
      aria-label="پارتی"
      className="relative flex h-16 shrink-0 items-center gap-4 border-t border-border bg-bg-alt px-4"
    >
      <span
        className="absolute inset-x-0 top-0 h-px bg-linear-to-l from-primary via-accent to-transparent"
        aria-hidden
      />
      {content}
    </div>
  );
}

function ActiveLobbySummary({ lobby }: { lobby: Lobby }) {
  const host = lobby.myStatus === "HOST";
  const full = isLobbyFull(lobby);
  return (
    <div className="flex flex-col gap-0.5">
      <span className="flex items-center gap-2 text-[13px] font-semibold">
        <span className="h-2 w-2 rounded-full bg-success" aria-hidden />
        {of(lobby.memberCount, lobby.partySize)}
        {host && lobby.pendingCount > 0 ? (
          <span className="flex items-center gap-1 text-accent">
            <span className="soft-pulse h-2 w-2 rounded-full bg-accent" aria-hidden />
            {toPersianDigits(lobby.pendingCount) + " درخواست جوین"}
          </span>
        ) : (
          full && <span className="text-success">لابی پره — وقت بازیه</span>
        )}
      </span>
      <span className="flex items-center gap-1 text-[11px] text-text-dim">
        {host ? (
          <>
            <Crown size={12} className="text-warning" aria-hidden /> لابی خودت
          </>
        ) : (
          "لابی " + lobby.host.displayName
        )}
        {SEPARATOR + gameModeLabel(lobby.gameMode)}
        {lobby.myPosition && SEPARATOR + "تو: " + positionLabel(lobby.myPosition)}
      </span>
    </div>
  );
}

function PartySlots({ lobby, room }: { lobby: Lobby; room: LobbyRoom | undefined }) {
  const userId = useAuthStore((s) => s.user?.id);
  const seats = computeSeats(lobby, room);
  return (
    <div role="list" aria-label="جایگاههای لابی" className="flex items-center gap-2">
      {seats.map(({ position, state }) => {
        const label = positionLabel(position);
        if (state.kind === "host" || state.kind === "member") {
          const person =
            state.kind === "host"
              ? { name: lobby.host.displayName, avatarUrl: lobby.host.avatarUrl }
              : (() => {
                  const m = room?.accepted.find((a) => a.userId === state.userId);
                  return m && { name: m.displayName, avatarUrl: m.avatarUrl };
                })();
          const own = state.userId !== null && state.userId === userId;
          return (
            <span
              role="listitem"
              key={position}
              title={label + ": " + (person?.name ?? label)}
              className={classNames("rounded-full", own && "ring-2 ring-primary")}
            >
              <Avatar name={person?.name ?? label} url={person?.avatarUrl} size={30} />
            </span>
          );
        }
        return (
          <span
            role="listitem"
            key={position}
            title={label + (state.kind === "open" ? ": خالی" : ": توی این پارتی نیست")}
            className={classNames(
              "flex h-[30px] w-[30px] items-center justify-center rounded-full text-text-dim",
              state.kind === "open" ? "border border-dashed border-white/30" : "opacity-30",
            )}
          >
            {createElement(positionIcon(position), { size: 14, "aria-hidden": true })}
          </span>
        );
      })}
    </div>
  );
}

function LanPartySlots({ lobby, room }: { lobby: Lobby; room: LobbyRoom | undefined }) {
  const seats = lanSeatList(lobby, room?.kind === "LAN" ? room : undefined);
  const ready = seats.filter((s) => s.ready).length;
  return (
    <div className="flex items-center gap-3">
      <div role="group" aria-label="جایگاههای لابی LAN" className="flex flex-col gap-1">
        {TEAMS.map((team) => (
          <div key={team} className="flex gap-1">
            {POSITIONS.map((position) => {
              const seat = seats.find((s) => s.team === team && s.position === position);
              return (
                <span
                  key={position}
                  className={classNames(
                    "h-2.5 w-2.5 rounded-full",
                    !seat && "border border-dashed border-white/30",
                    seat?.ready && "ring-2 ring-success",
                  )}
                  style={seat ? { background: teamColor(team) } : undefined}
                />
              );
            })}
          </div>
        ))}
      </div>
      {room && (
        <span className="text-[11px] text-text-dim">
          {toPersianDigits(ready) + "/" + toPersianDigits(lobby.partySize) + " آماده"}
        </span>
      )}
    </div>
  );
}
