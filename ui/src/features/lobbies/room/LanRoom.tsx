import { Check, Crown, LoaderCircle, UserX, Zap } from "lucide-react";
import { createElement, useState } from "react";
import { activeLobby, isMemberStatus, type Lobby, type LobbyRoom } from "../../../domains/lobby";
import { useDataStore } from "../../../domains/store";
import { classNames, toPersianDigits, SEPARATOR } from "../../../shared/text/format";
import { useRouterStore } from "../../../shared/state/navigation";
import { Avatar } from "../../../shared/ui/Avatar";
import { Button } from "../../../shared/ui/Button";
import { RankBadge } from "../../../shared/ui/RankBadge";
import { useAuthStore } from "../../../shared/state/session";
import { NotConnectedChip } from "./NotConnectedChip";
import { PingBadge } from "../../../shared/ui/PingBadge";
import { useRelayPingStore } from "../../../domains/lobby/relayPing";
import { answerMember, lanAction, requestJoin, withdraw } from "../../../domains/lobby/actions";
import { averageRankLabel } from "../../../domains/lobby/rules";
import { POSITIONS, positionIcon, positionShort, TEAMS, teamColor, teamLabel } from "../../../domains/lobby";
import { joinState, lanSeatList, type LanSeat } from "./roomRules";
import { useBusy } from "../../../shared/ui/useBusy";
import { isRepeatClick } from "../../../shared/ui/useHeldOrder";

const TEAM_SIZE = 5;

/** The LAN lobby's two teams of five, with ready marks, rank averages and the host's controls. */
export function LanRoom({ lobby, room }: { lobby: Lobby; room: LobbyRoom | undefined }) {
  const user = useAuthStore((s) => s.user);
  const lanNetwork = useDataStore((s) => s.lanNetwork);
  const myPing = useRelayPingStore((s) => s.myPing);
  const navigate = useRouterStore((s) => s.navigate);
  const { any: running, busy, run } = useBusy();
  const [selected, setSelected] = useState<string | null>(null);

  const active = lobby.status === "ACTIVE" || lobby.status === "FULL";
  const member = isMemberStatus(lobby.myStatus) && room?.kind === "LAN";
  const manage = lobby.myStatus === "HOST" && member && active;
  const seats = lanSeatList(lobby, room);
  const mine = member ? seats.find((s) => s.userId === user?.id) : undefined;
  const readyCount = seats.filter((s) => s.ready).length;
  const allReady = Boolean(room?.allReadyAt);
  const seatAt = (team: string, position: string) => seats.find((s) => s.team === team && s.position === position);

  const clickPlace = (team: string, position: string) => {
    if (!manage || running) return;
    const occupant = seatAt(team, position);
    if (selected === null) {
      if (occupant) setSelected(occupant.key);
      return;
    }
    const who = selected;
    setSelected(null);
    if (occupant?.key === who) return;
    void run("move", () => lanAction(lobby.id, { action: "move", who, team, position }));
  };

  const statusLine = allReady
    ? "همه آمادهان؛ هاست بازی رو بسازه و بقیه وصل شن."
    : member
      ? `${toPersianDigits(readyCount)} از ${toPersianDigits(lobby.partySize)} نفر آماده`
      : `${toPersianDigits(lobby.memberCount)} از ${toPersianDigits(lobby.partySize)} نفر توی لابی`;

  return (
    <section aria-label="لابی LAN" className="flex flex-col gap-3 rounded-2xl border border-border bg-surface-alt p-4">
      <header className="flex flex-wrap items-center gap-2">
        <h3 className="text-[15px] font-bold">{`لابی LAN ${toPersianDigits(lobby.partySize)} نفره`}</h3>
        {!lobby.autoAccept && (
          <span className="rounded-full bg-white/8 px-2 py-0.5 text-[11px] text-text-dim">خصوصی</span>
        )}
        <div className="ms-auto flex flex-wrap items-center gap-2">
          {manage && (
            <Button
              variant="subtle"
              size="sm"
              disabled={seats.length < 2 || running}
              onClick={() => void run("balance", () => lanAction(lobby.id, { action: "balance" }))}
            >
              بالانس با رنک
            </Button>
          )}
          {mine && active && (
            <Button
              variant={mine.ready ? "success" : "primary"}
              size="sm"
              disabled={busy.has("ready")}
              onClick={() => void run("ready", () => lanAction(lobby.id, { action: "ready", ready: !mine.ready }))}
            >
              {mine.ready ? "آمادهای (لغو)" : "آمادهام"}
            </Button>
          )}
          {!member && <JoinControl lobby={lobby} />}
        </div>
      </header>
      <p className="text-[13px] text-text-dim">{statusLine}</p>
      {!member && lanNetwork && (
        <p className="flex items-center gap-2 text-[12px] text-text-dim">
          {lobby.hostPing === null || lobby.hostPing === undefined ? (
            "میزبان هنوز به شبکهٔ وارکولین وصل نشده."
          ) : myPing === null ? (
            <>
              پینگ میزبان تا شبکه: <PingBadge ms={lobby.hostPing} />
            </>
          ) : (
            <>
              پینگ تقریبی تو با میزبان: <PingBadge ms={myPing + lobby.hostPing} rough />
            </>
          )}
        </p>
      )}
      {manage && (
        <p className="text-[12px] text-accent">
          {selected === null
            ? "برای جابهجایی، اول روی یه بازیکن بزن و بعد روی جای جدیدش."
            : "حالا جای جدیدش رو بزن؛ اگه پر باشه جای دو نفر عوض میشه."}
        </p>
      )}
      {/* the two sides stand side by side only where each has room for its players' names */}
      <div className="@container">
        <div className="grid grid-cols-1 gap-3 @3xl:grid-cols-2">
          {TEAMS.map((team) => {
            const side = seats.filter((s) => s.team === team);
            return (
              <div key={team} role="group" aria-label={teamLabel(team)} className="flex flex-col gap-2">
                <p className="flex items-center gap-2 text-[13px] font-bold" style={{ color: teamColor(team) }}>
                  <span className="h-2 w-2 rounded-full" style={{ background: teamColor(team) }} aria-hidden />
                  {teamLabel(team)}
                  <span className="font-normal text-text-dim">
                    {toPersianDigits(side.length) + "/" + toPersianDigits(TEAM_SIZE)}
                    {member && side.length > 0 && SEPARATOR + "میانگین " + averageRankLabel(side)}
                  </span>
                </p>
                {POSITIONS.map((position) => (
                  <Place
                    key={position}
                    team={team}
                    position={position}
                    seat={seatAt(team, position)}
                    manage={manage}
                    member={member}
                    selected={selected}
                    isHost={lobby.myStatus === "HOST"}
                    kickBusy={running}
                    onPlace={() => clickPlace(team, position)}
                    onName={(userId) =>
                      manage ? clickPlace(team, position) : navigate({ screen: "profile", playerId: userId })
                    }
                    onKick={(memberId) => void run("kick", () => answerMember(lobby.id, memberId, "kick"))}
                  />
                ))}
              </div>
            );
          })}
        </div>
      </div>
    </section>
  );
}

interface PlaceProps {
  team: string;
  position: string;
  seat: LanSeat | undefined;
  manage: boolean;
  member: boolean;
  selected: string | null;
  isHost: boolean;
  kickBusy: boolean;
  onPlace: () => void;
  onName: (userId: number) => void;
  onKick: (memberId: number) => void;
}

function Place(props: PlaceProps) {
  const { team, position, seat, manage, member, selected, isHost, kickBusy, onPlace, onName, onKick } = props;
  const rowClass = classNames(
    "flex h-12 w-full items-center gap-2 rounded-xl border bg-black/15 px-3 text-start text-[13px]",
    seat && selected === seat.key ? "border-accent" : "border-border",
    manage && "cursor-pointer hover:bg-white/4",
    isHost && seat?.memberId != null && "pe-10",
  );
  const name = seat?.name ? (
    <>
      <Avatar name={seat.name} url={seat.avatarUrl} size={30} />
      <span dir="auto" className="min-w-[4.5rem] truncate font-semibold">
        {seat.name}
      </span>
    </>
  ) : null;
  const content = (
    <>
      <span className="flex w-14 shrink-0 items-center gap-1 text-[11px] text-text-dim">
        {createElement(positionIcon(position), { size: 13, "aria-hidden": true })}
        {positionShort(position)}
        {/* the side, for those who do not see the columns */}
        <span className="sr-only">{SEPARATOR + teamLabel(team) + SEPARATOR}</span>
      </span>
      {seat?.name ? (
        <>
          {manage ? (
            // while the host moves players the whole place is one button; a name in it is no button of its own
            <span className="flex min-w-0 items-center gap-2">{name}</span>
          ) : (
            <button
              type="button"
              className="flex min-w-0 items-center gap-2"
              onClick={() => {
                if (seat.userId !== null) onName(seat.userId);
              }}
            >
              {name}
            </button>
          )}
          {seat.key === "host" && <Crown size={14} className="shrink-0 text-warning" aria-label="میزبان" role="img" />}
          {member && <RankBadge rank={seat.rank} />}
          {seat.net !== undefined &&
            (seat.net === null ? (
              <NotConnectedChip />
            ) : seat.net.rtt === null ? (
              <span className="text-[11px] text-success">وصل شد</span>
            ) : (
              <PingBadge ms={seat.net.rtt} />
            ))}
        </>
      ) : (
        <span className="text-text-dim">{seat ? "پر شده" : selected !== null ? "انتقال به اینجا" : "جای خالی"}</span>
      )}
      <span className="ms-auto flex items-center gap-1">
        {seat?.ready && <Check size={16} className="text-success" aria-label="آماده" role="img" />}
      </span>
    </>
  );
  return (
    <div className="relative" data-seat={seat?.key ?? ""}>
      {manage ? (
        <button
          type="button"
          aria-pressed={seat !== undefined && selected === seat.key}
          onClick={onPlace}
          className={rowClass}
        >
          {content}
        </button>
      ) : (
        <div role="group" aria-label={positionShort(position)} className={rowClass}>
          {content}
        </div>
      )}
      {isHost && seat?.memberId != null && (
        <button
          type="button"
          title="حذف از لابی"
          aria-label={"حذف " + (seat.name ?? "")}
          disabled={kickBusy}
          className="absolute end-2 top-1/2 -translate-y-1/2 rounded p-1 text-text-dim hover:bg-white/8 hover:text-text disabled:opacity-50"
          onClick={() => onKick(seat.memberId!)}
        >
          <UserX size={14} aria-hidden />
        </button>
      )}
    </div>
  );
}

/** What the LAN room offers a user who is not a member. */
function JoinControl({ lobby }: { lobby: Lobby }) {
  const inAnother = useDataStore((s) => {
    const mine = activeLobby(s.lobbies);
    return mine !== undefined && mine.id !== lobby.id;
  });
  const { busy, run } = useBusy();
  const state = joinState(lobby, inAnother);
  if (state.kind === "none") return null;
  if (state.kind === "note") return <span className="text-[12px] text-text-dim">{state.text}</span>;
  if (state.kind === "pending") {
    return (
      <span className="flex items-center gap-2 text-[12px]">
        <span className="soft-pulse text-warning">منتظر جواب میزبان</span>
        <Button
          variant="ghost"
          size="sm"
          disabled={busy.has("withdraw")}
          onClick={(e) => {
            if (!isRepeatClick(e)) void run("withdraw", () => withdraw(lobby.id));
          }}
        >
          پس گرفتن
        </Button>
      </span>
    );
  }
  const joining = busy.has("join");
  return (
    <Button
      size="sm"
      disabled={joining}
      onClick={(e) => {
        if (!isRepeatClick(e)) void run("join", () => requestJoin(lobby.id));
      }}
    >
      {state.instant && <Zap size={14} aria-hidden />}
      {joining ? <LoaderCircle size={14} className="animate-spin" aria-hidden /> : null}
      {state.instant ? "ورود فوری" : joining ? "یه لحظه…" : "درخواست جوین"}
    </Button>
  );
}
