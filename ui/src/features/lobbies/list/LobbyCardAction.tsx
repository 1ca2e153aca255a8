// The footer of a lobby card: what the user can do with the lobby, by the user's state in it.
import { X, Zap } from "lucide-react";
import { useState, type MouseEvent } from "react";
import { isLobbyFull, type Lobby } from "../../../domains/lobby";
import { useRouterStore } from "../../../shared/state/navigation";
import { Button } from "../../../shared/ui/Button";
import { requestJoin, respondInvite, withdraw } from "../../../domains/lobby/actions";
import { PositionPickerDialog } from "../dialogs/PositionPickerDialog";
import { joinablePositions } from "../../../domains/lobby/rules";
import { positionLabel } from "../../../domains/lobby/vocab";
import { useBusy } from "../../../shared/ui/useBusy";
import { isRepeatClick } from "../../../shared/ui/useHeldOrder";

interface LobbyCardActionProps {
  lobby: Lobby;
  mainPosition: string | null;
  /** the user is host or member of another lobby */
  inOtherLobby: boolean;
}

export function LobbyCardAction({ lobby, mainPosition, inOtherLobby }: LobbyCardActionProps) {
  const { any: busy, run: runBusy } = useBusy();
  const [picking, setPicking] = useState(false);
  const open = () => useRouterStore.getState().navigate({ screen: "lobby", lobbyId: lobby.id });

  const run = (work: () => Promise<unknown>) => runBusy("action", work);
  const join = (position?: string) =>
    run(async () => {
      if (await requestJoin(lobby.id, position)) open();
    });
  // the buttons that change the card act on the first click of a double click only: the second would hit what
  // the first one put in their place
  const once = (act: () => unknown) => (e: MouseEvent) => {
    if (!isRepeatClick(e)) void act();
  };

  switch (lobby.myStatus) {
    case "HOST":
      return (
        <Button size="sm" onClick={open}>
          مدیریت لابی
        </Button>
      );
    case "ACCEPTED":
      return (
        <Button size="sm" onClick={open}>
          باز کردن لابی
        </Button>
      );
    case "PENDING":
      return (
        <div className="flex items-center gap-2">
          <span className="soft-pulse text-[12px] font-semibold text-warning">منتظر جواب میزبان</span>
          <Button size="sm" variant="subtle" disabled={busy} onClick={once(() => run(() => withdraw(lobby.id)))}>
            پس گرفتن
          </Button>
        </div>
      );
    case "INVITED":
      return (
        <div className="flex items-center gap-2">
          <Button
            size="sm"
            variant="success"
            disabled={busy}
            onClick={once(() => run(() => respondInvite(lobby.id, true)))}
          >
            قبول دعوت
          </Button>
          <Button
            size="sm"
            variant="ghost"
            aria-label="رد دعوت"
            title="رد دعوت"
            disabled={busy}
            onClick={once(() => run(() => respondInvite(lobby.id, false)))}
          >
            <X size={16} aria-hidden />
          </Button>
        </div>
      );
    case "DECLINED":
      return <span className="text-[12px] text-text-dim">میزبان این بار درخواستت رو رد کرد</span>;
  }

  if (isLobbyFull(lobby) || inOtherLobby || lobby.myStatus === "REMOVED") {
    return (
      <Button
        size="sm"
        variant="subtle"
        onClick={open}
        title={inOtherLobby ? "همزمان فقط توی یه لابی میتونی باشی" : undefined}
      >
        دیدن لابی
      </Button>
    );
  }

  if (lobby.kind === "LAN") {
    return (
      <Button size="sm" disabled={busy} onClick={once(() => join())}>
        {lobby.autoAccept && <Zap size={14} aria-hidden />}
        {busy ? "یه لحظه…" : lobby.autoAccept ? "ورود فوری" : "درخواست جوین"}
      </Button>
    );
  }

  const positions = joinablePositions(lobby);
  const mainFits = mainPosition !== null && positions.includes(mainPosition);
  if (mainFits || positions.length === 0) {
    return (
      <Button size="sm" disabled={busy} onClick={once(() => join(mainFits ? mainPosition : undefined))}>
        {busy ? "در حال ارسال…" : mainFits ? "جوین بهعنوان " + positionLabel(mainPosition) : "درخواست جوین"}
      </Button>
    );
  }
  return (
    <>
      <Button
        size="sm"
        disabled={busy}
        onClick={once(() => setPicking(true))}
        title={mainPosition ? positionLabel(mainPosition) + " توی این لابی پره" : undefined}
      >
        {busy ? "در حال ارسال…" : "انتخاب پوزیشن و جوین"}
      </Button>
      <PositionPickerDialog
        open={picking}
        positions={positions}
        mainPosition={mainPosition}
        onClose={() => setPicking(false)}
        onPick={(p) => {
          setPicking(false);
          void join(p);
        }}
      />
    </>
  );
}
