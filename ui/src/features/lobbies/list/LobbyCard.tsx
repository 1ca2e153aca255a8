// One lobby of the list: host, mode and place, the description, its open seats or teams, the party meter and the
// action for the user. The whole card opens the lobby; clicks in its footer do not.
import { CalendarClock, Crown, Headphones, Zap } from "lucide-react";
import type { KeyboardEvent } from "react";
import { isLobbyFull, type Lobby } from "../../../domains/lobby";
import { classNames, clockTime, relativeTime, toPersianDigits, SEPARATOR } from "../../../shared/text/format";
import { useRouterStore } from "../../../shared/state/navigation";
import { Avatar } from "../../../shared/ui/Avatar";
import { RankBadge } from "../../../shared/ui/RankBadge";
import { PingBadge } from "../../../shared/ui/PingBadge";
import { LobbyCardAction } from "./LobbyCardAction";
import { PartyMeter, PositionChip } from "../../../domains/lobby/parts";
import { isInvolved } from "../../../domains/lobby/rules";
import { gameModeColor, gameModeLabel, regionsLabel, TEAMS, teamColor, teamLabel } from "../../../domains/lobby/vocab";

interface LobbyCardProps {
  lobby: Lobby;
  mainPosition: string | null;
  inOtherLobby: boolean;
  networkMode: boolean;
  myPing: number | null;
}

const timeOf = (text: string | null) => {
  const ms = text ? Date.parse(text) : NaN;
  return Number.isFinite(ms) ? ms : null;
};

const Chip = ({ children, className }: { children: React.ReactNode; className?: string }) => (
  <span
    className={classNames(
      "inline-flex items-center gap-1 whitespace-nowrap rounded-full bg-white/6 px-2 py-0.5 text-[11px] font-semibold text-text-dim",
      className,
    )}
  >
    {children}
  </span>
);

function LobbyChips({ lobby, networkMode, myPing }: Pick<LobbyCardProps, "lobby" | "networkMode" | "myPing">) {
  if (isLobbyFull(lobby)) return <Chip> همهٔ جاها پر شده</Chip>;
  if (lobby.kind === "LAN") {
    return (
      <>
        {TEAMS.map((team) => (
          <Chip key={team}>
            <span className="h-2 w-2 rounded-full" style={{ background: teamColor(team) }} />
            {teamLabel(team) + " " + toPersianDigits(lobby.lanSeats.filter((s) => s.team === team).length)}
          </Chip>
        ))}
        {lobby.autoAccept ? (
          <Chip className="text-success">
            <Zap size={12} aria-hidden /> ورود فوری
          </Chip>
        ) : (
          <Chip>خصوصی</Chip>
        )}
        {networkMode &&
          (lobby.hostPing === null || lobby.hostPing === undefined ? (
            <Chip>میزبان وصل نیست</Chip>
          ) : myPing !== null ? (
            <PingBadge ms={lobby.hostPing + myPing} rough />
          ) : (
            <PingBadge ms={lobby.hostPing} />
          ))}
      </>
    );
  }
  if (lobby.openPositions.length === 0) return <Chip>هر پوزیشنی</Chip>;
  return (
    <>
      {lobby.openPositions.map((p) => (
        <PositionChip key={p} position={p} />
      ))}
    </>
  );
}

export function LobbyCard({ lobby, mainPosition, inOtherLobby, networkMode, myPing }: LobbyCardProps) {
  const involved = isInvolved(lobby);
  const full = isLobbyFull(lobby);
  const colour = gameModeColor(lobby.gameMode);
  const created = timeOf(lobby.createdAt);
  const start = timeOf(lobby.startAt);
  const open = () => useRouterStore.getState().navigate({ screen: "lobby", lobbyId: lobby.id });
  const onKey = (e: KeyboardEvent) => {
    if (e.target === e.currentTarget && (e.key === "Enter" || e.key === " ")) {
      e.preventDefault();
      open();
    }
  };
  const place = lobby.kind === "LAN" ? lobby.location || "LAN" : regionsLabel(lobby.regions ?? []);

  return (
    // A press anywhere on the card opens the lobby; for the keyboard and assistive technology the host's name is the
    // card's one link, so the footer's buttons are never inside another control.
    <article
      aria-label={"لابی " + lobby.host.displayName}
      data-lobby-id={lobby.id}
      onClick={open}
      className={classNames(
        "lift relative flex cursor-pointer flex-col gap-3 overflow-hidden rounded-2xl border bg-surface-alt p-4 transition",
        involved ? "border-primary" : "border-border",
        full && !involved && "opacity-60",
      )}
    >
      <span className="absolute inset-x-0 top-0 h-[3px]" style={{ background: colour }} />
      <span
        className="pointer-events-none absolute inset-x-0 top-0 h-20"
        style={{ background: `linear-gradient(to bottom, ${colour}14, transparent)` }}
      />
      <header className="relative flex items-start gap-3">
        <Avatar name={lobby.host.displayName} url={lobby.host.avatarUrl} size={44} online={lobby.host.online} />
        <div className="min-w-0 flex-1">
          <div className="flex flex-wrap items-center gap-2">
            <span
              role="link"
              tabIndex={0}
              onKeyDown={onKey}
              className="truncate rounded text-[14px] font-bold focus-visible:outline-2 focus-visible:outline-primary"
            >
              <span className="sr-only">لابی </span>
              <span dir="auto">{lobby.host.displayName}</span>
            </span>
            <RankBadge rank={lobby.rank} />
            {lobby.myStatus === "HOST" && (
              <span className="inline-flex items-center gap-1 rounded-full bg-warning/15 px-2 py-0.5 text-[11px] font-semibold text-warning">
                <Crown size={12} aria-hidden /> لابی تو
              </span>
            )}
          </div>
          <div className="mt-1 truncate text-[12px] text-text-dim">
            <span style={{ color: colour }}>{gameModeLabel(lobby.gameMode)}</span>
            {SEPARATOR}
            {place}
            {created !== null && SEPARATOR + relativeTime(created)}
          </div>
        </div>
        <div className="flex items-center gap-1 text-text-dim">
          {start !== null && (
            <span
              title="زمانبندیشده"
              className="inline-flex items-center gap-1 rounded-full bg-white/6 px-2 py-0.5 text-[11px]"
            >
              <CalendarClock size={12} aria-hidden />
              {clockTime(start)}
            </span>
          )}
          {lobby.hasVoice && (
            <span title="ویس داره" className="inline-flex">
              <Headphones size={16} aria-hidden />
            </span>
          )}
        </div>
      </header>
      {lobby.description && (
        <p dir="auto" className="relative line-clamp-2 text-[13px] leading-6 text-text-dim">
          {lobby.description}
        </p>
      )}
      <div className="relative flex flex-wrap items-center gap-1.5">
        <LobbyChips lobby={lobby} networkMode={networkMode} myPing={myPing} />
      </div>
      <footer
        className="relative mt-auto flex items-center justify-between gap-2 border-t border-border pt-3"
        onClick={(e) => e.stopPropagation()}
        onKeyDown={(e) => e.stopPropagation()}
      >
        <PartyMeter memberCount={lobby.memberCount} partySize={lobby.partySize} />
        <LobbyCardAction lobby={lobby} mainPosition={mainPosition} inOtherLobby={inOtherLobby} />
      </footer>
    </article>
  );
}
