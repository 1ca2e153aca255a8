import { Check, X } from "lucide-react";
import type { Lobby, LobbyRoom } from "../../../domains/lobby";
import { toPersianDigits, SEPARATOR } from "../../../shared/text/format";
import { useRouterStore } from "../../../shared/state/navigation";
import { Avatar } from "../../../shared/ui/Avatar";
import { Button } from "../../../shared/ui/Button";
import { answerMember } from "../../../domains/lobby/actions";
import { positionLabel } from "../../../domains/lobby";
import { Card } from "./Card";
import { requestPositionTaken } from "./roomRules";
import { useBusy } from "../../../shared/ui/useBusy";

/** The two answers to a join request, in the order their buttons stand. */
const ANSWERS = [
  { action: "accept", label: "قبول", variant: "success", Icon: Check },
  { action: "reject", label: "رد", variant: "subtle", Icon: X },
] as const;

/** The host's join requests and invitations. */
export function RequestsPanel({ lobby, room }: { lobby: Lobby; room: LobbyRoom }) {
  const navigate = useRouterStore((s) => s.navigate);
  const { busy, run } = useBusy();
  const answer = (memberId: number, action: "accept" | "reject") =>
    void run(String(memberId), () => answerMember(lobby.id, memberId, action));
  const standard = lobby.kind !== "LAN";

  return (
    <Card title="درخواستهای جوین" label="درخواستهای جوین" end={toPersianDigits(room.pending.length)}>
      {room.pending.length === 0 ? (
        <p className="text-[13px] leading-6 text-text-dim">
          {lobby.autoAccept
            ? "پذیرش خودکار روشنه؛ هر کی بیاد مستقیم میشینه توی لابی."
            : "هنوز کسی درخواست نداده. دوستات رو از پنل کناری دعوت کن."}
        </p>
      ) : (
        <ul className="flex flex-col gap-2">
          {room.pending.map((r) => {
            const taken = standard && requestPositionTaken(lobby, room, r.position);
            const running = busy.has(String(r.memberId));
            return (
              <li key={r.memberId} className="flex items-center gap-2 rounded-xl bg-black/15 p-2">
                <button
                  type="button"
                  className="rounded-full"
                  onClick={() => navigate({ screen: "profile", playerId: r.userId })}
                >
                  <Avatar name={r.displayName} url={r.avatarUrl} size={36} />
                </button>
                <div className="min-w-0 flex-1">
                  <p dir="auto" className="truncate text-[13px] font-semibold">
                    {r.displayName}
                  </p>
                  <p className="text-[11px] text-text-dim">
                    {r.position ? "برای " + positionLabel(r.position) : "بدون پوزیشن"}
                    {taken && <span className="text-warning">{SEPARATOR + "این پوزیشن خالی نیست"}</span>}
                  </p>
                </div>
                {ANSWERS.map((a) => (
                  <Button
                    key={a.action}
                    variant={a.variant}
                    size="sm"
                    title={a.label}
                    aria-label={a.label + " " + r.displayName}
                    disabled={running}
                    onClick={() => answer(r.memberId, a.action)}
                  >
                    <a.Icon size={14} aria-hidden />
                  </Button>
                ))}
              </li>
            );
          })}
        </ul>
      )}
      {room.invited.length > 0 && (
        <div className="flex flex-col gap-2">
          <p className="text-[12px] font-semibold text-text-dim">دعوتشدهها</p>
          {room.invited.map((inv) => (
            <div key={inv.memberId} className="flex items-center gap-2">
              <Avatar name={inv.displayName} url={inv.avatarUrl} size={28} />
              <span dir="auto" className="flex-1 truncate text-[13px]">
                {inv.displayName}
              </span>
              <Button
                variant="ghost"
                size="sm"
                disabled={busy.has(String(inv.memberId))}
                onClick={() => answer(inv.memberId, "reject")}
              >
                لغو دعوت
              </Button>
            </div>
          ))}
        </div>
      )}
    </Card>
  );
}
