// Commending a teammate: what they did well and the match in which both played on the same side.
import { useState } from "react";
import { classNames, toPersianDigits } from "../../shared/text/format";
import { useApiData } from "../../shared/platform/useApiData";
import { Button } from "../../shared/ui/Button";
import { Dialog } from "../../shared/ui/Dialog";
import { FormSection } from "../../shared/ui/FormSection";
import { commendPlayer } from "./actions";
import { userPath } from "./links";
import { MatchPicker } from "./MatchPicker";
import type { CommendOptions, MatchChoice } from "./types";
import { COMMEND_TYPES, type CommendType } from "./vocab";

const T = {
  title: "کامند به ",
  today: "امروز ",
  remaining: " کامند دیگه میتونی بدی.",
  what: "چیکارش خوب بود؟",
  which: "کدوم مچ همتیمی بودید؟",
  noMatch: "توی ۷ روز اخیر مچی پیدا نشد که همتیمی بوده باشید.",
  send: "ثبت کامند",
  sending: "در حال ثبت…",
  close: "بستن",
  chooseWhat: "اول بگو چیکارش خوب بود.",
  chooseMatch: "حالا مچی رو انتخاب کن که همتیمی بودید.",
};

const commendable = (m: MatchChoice) => m.together && m.sameTeam;

export function CommendDialog({
  userId,
  name,
  onSent,
  onClose,
}: {
  userId: number;
  name: string;
  /** a commend went through */
  onSent: () => void;
  onClose: () => void;
}) {
  const { data, error } = useApiData<CommendOptions>(userPath(userId, "/commend"));
  const [type, setType] = useState<CommendType | null>(null);
  const [matchId, setMatchId] = useState<number | null>(null);
  const [sending, setSending] = useState(false);
  const blocked = data?.blockedReason ?? null;
  // why the button waits: what the player has still to choose
  const missing =
    data && blocked === null ? (type === null ? T.chooseWhat : matchId === null ? T.chooseMatch : null) : null;

  const send = async () => {
    if (type === null || matchId === null) return;
    setSending(true);
    const ok = await commendPlayer(userId, type, matchId);
    setSending(false);
    if (!ok) return;
    onSent();
    onClose();
  };

  let body;
  if (!data) {
    body = error ? (
      <p className="text-[13px] text-[#ff6b5a]">{error.message}</p>
    ) : (
      <div className="flex flex-col gap-3" aria-busy="true">
        <div className="skeleton h-20 rounded-xl" />
        <div className="skeleton h-28 rounded-xl" />
      </div>
    );
  } else if (blocked) {
    body = <p className="text-[13px] leading-6">{blocked}</p>;
  } else {
    const matches = data.matches ?? [];
    body = (
      <div className="flex flex-col gap-5">
        <FormSection title={T.what}>
          <div className="grid grid-cols-2 gap-2">
            {COMMEND_TYPES.map((c) => (
              <button
                key={c.value}
                type="button"
                aria-pressed={type === c.value}
                onClick={() => setType(c.value)}
                className={classNames(
                  "rounded-xl border px-3 py-2.5 text-[13px] font-semibold transition-colors",
                  type === c.value ? "border-primary bg-primary/20" : "border-border hover:bg-white/6",
                )}
              >
                {c.label}
              </button>
            ))}
          </div>
        </FormSection>
        <FormSection title={T.which}>
          {matches.some(commendable) ? (
            <MatchPicker matches={matches} chosen={matchId} onChoose={setMatchId} canChoose={commendable} />
          ) : (
            <p className="text-[12px] leading-6 text-text-dim">{data.notice || T.noMatch}</p>
          )}
        </FormSection>
      </div>
    );
  }

  return (
    <Dialog
      open
      onClose={onClose}
      title={T.title + name}
      description={data && !blocked ? T.today + toPersianDigits(data.remainingToday ?? 0) + T.remaining : undefined}
      footer={
        <>
          <Button disabled={!data || type === null || matchId === null || sending || blocked !== null} onClick={send}>
            {sending ? T.sending : T.send}
          </Button>
          <Button variant="ghost" onClick={onClose}>
            {T.close}
          </Button>
          {missing && (
            <p className="ms-auto self-center text-[12px] text-text-dim" data-testid="commend-missing">
              {missing}
            </p>
          )}
        </>
      }
    >
      {body}
    </Dialog>
  );
}
