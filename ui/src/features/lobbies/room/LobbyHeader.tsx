import { BadgeCheck } from "lucide-react";
import { useState } from "react";
import type { Lobby } from "../../../domains/lobby";
import { relativeTime, toPersianDigits, SEPARATOR } from "../../../shared/text/format";
import { useRouterStore } from "../../../shared/state/navigation";
import { Avatar } from "../../../shared/ui/Avatar";
import { Button } from "../../../shared/ui/Button";
import { Dialog } from "../../../shared/ui/Dialog";
import { RankBadge } from "../../../shared/ui/RankBadge";
import { closeLobby, extendLobby, leaveLobby, respondInvite, withdraw } from "../../../domains/lobby/actions";
import { gameModeColor, gameModeLabel, regionsLabel } from "../../../domains/lobby";
import { useSettingsStore } from "../../../shared/state/settings";
import { expiryMinutes } from "./roomRules";
import { useBusy } from "../../../shared/ui/useBusy";

const CONFIRM = {
  close: {
    title: "لابی بسته بشه؟",
    description: "لابی برای همه حذف میشه و درخواستهای منتظر هم از بین میرن.",
    text: "این کار برگشتپذیر نیست.",
    confirm: "بستن لابی",
  },
  leave: {
    title: "از لابی بیرون میری؟",
    description: "جات خالی میشه و میزبان میتونه یکی دیگه رو قبول کنه.",
    text: "اگه پشیمون شدی، تا وقتی جا هست میتونی دوباره درخواست بدی.",
    confirm: "ترک لابی",
  },
} as const;

export const placeLabel = (lobby: Lobby): string =>
  lobby.kind === "LAN" ? lobby.location || "LAN" : regionsLabel(lobby.regions ?? []);

export function LobbyHeader({ lobby }: { lobby: Lobby }) {
  const navigate = useRouterStore((s) => s.navigate);
  const setEditLobbyId = useSettingsStore((s) => s.setEditLobbyId);
  const { busy, run } = useBusy();
  const [asking, setAsking] = useState<keyof typeof CONFIRM | null>(null);
  const colour = gameModeColor(lobby.gameMode);
  const openHost = () => navigate({ screen: "profile", playerId: lobby.host.id });

  const confirm = async () => {
    if (asking === "close") {
      const closed = await closeLobby(lobby.id);
      setAsking(null);
      if (closed === true) navigate({ screen: "lobbies" });
    } else {
      await leaveLobby(lobby.id);
      setAsking(null);
    }
  };

  const status = lobby.myStatus;
  const dialog = asking ? CONFIRM[asking] : null;
  return (
    <section className="relative overflow-hidden rounded-2xl border border-border bg-surface-alt p-4">
      <div className="absolute inset-x-0 top-0 h-1" style={{ background: colour }} aria-hidden />
      <div className="flex flex-wrap items-start gap-4">
        <button type="button" aria-label="پروفایل میزبان" onClick={openHost} className="rounded-full">
          <Avatar name={lobby.host.displayName} url={lobby.host.avatarUrl} size={60} online={lobby.host.online} />
        </button>
        <div className="flex min-w-0 flex-1 flex-col gap-1">
          <div className="flex flex-wrap items-center gap-2">
            <h2 className="text-[18px] font-bold">{"لابی " + lobby.host.displayName}</h2>
            <RankBadge rank={lobby.rank} />
            {lobby.host.verified && <BadgeCheck size={16} className="text-accent" aria-label="رنک تأییدشده" />}
          </div>
          <p className="text-[12px] text-text-dim">
            <span style={{ color: colour }}>{gameModeLabel(lobby.gameMode)}</span>
            {SEPARATOR + placeLabel(lobby) + SEPARATOR + relativeTime(Date.parse(lobby.createdAt))}
          </p>
          {lobby.description && (
            <p dir="auto" className="selectable text-[13px] leading-6">
              {lobby.description}
            </p>
          )}
        </div>
        <div className="flex flex-wrap gap-2">
          {status === "HOST" && (
            <>
              <Button variant="subtle" size="sm" onClick={() => setEditLobbyId(lobby.id)}>
                ویرایش
              </Button>
              <Button variant="subtle" size="sm" onClick={() => setAsking("close")}>
                بستن لابی
              </Button>
            </>
          )}
          {status === "ACCEPTED" && (
            <Button variant="subtle" size="sm" onClick={() => setAsking("leave")}>
              ترک لابی
            </Button>
          )}
          {status === "PENDING" && (
            <Button
              variant="subtle"
              size="sm"
              disabled={busy.has("withdraw")}
              onClick={() => void run("withdraw", () => withdraw(lobby.id))}
            >
              پس گرفتن درخواست
            </Button>
          )}
          {status === "INVITED" && (
            <>
              <Button
                variant="subtle"
                size="sm"
                disabled={busy.size > 0}
                onClick={() => void run("decline", () => respondInvite(lobby.id, false))}
              >
                رد دعوت
              </Button>
              <Button
                size="sm"
                disabled={busy.size > 0}
                onClick={() => void run("accept", () => respondInvite(lobby.id, true))}
              >
                قبول دعوت
              </Button>
            </>
          )}
        </div>
      </div>
      <Dialog
        open={dialog !== null}
        onClose={() => setAsking(null)}
        title={dialog?.title}
        description={dialog?.description}
        footer={
          <>
            <Button
              className="bg-danger hover:bg-danger/80"
              onClick={() => void run("confirm", confirm)}
              disabled={busy.has("confirm")}
            >
              {dialog?.confirm}
            </Button>
            <Button variant="ghost" onClick={() => setAsking(null)}>
              بمونه
            </Button>
          </>
        }
      >
        <p className="text-[13px] leading-6 text-text-dim">{dialog?.text}</p>
      </Dialog>
    </section>
  );
}

export function ExpiryBanner({ lobby }: { lobby: Lobby }) {
  const { busy, run } = useBusy();
  const minutes = expiryMinutes(lobby.expiresAt);
  return (
    <div className="flex flex-wrap items-center gap-3 rounded-2xl border border-warning/40 bg-warning/10 p-3 text-[13px]">
      <span className="flex-1">
        {"لابیت " + (minutes > 0 ? `${toPersianDigits(minutes)} دقیقهٔ دیگه` : "همین الان") + " خودکار بسته میشه."}
      </span>
      <Button size="sm" disabled={busy.has("extend")} onClick={() => void run("extend", () => extendLobby(lobby.id))}>
        ۲۴ ساعت دیگه نگهش دار
      </Button>
    </div>
  );
}
