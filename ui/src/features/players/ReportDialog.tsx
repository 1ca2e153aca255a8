// Reporting a player: a reason, a match both played, what happened, and optional evidence files that are checked
// here before anything is sent and go to the web service only.
import { Paperclip, X } from "lucide-react";
import { useRef, useState, type ChangeEvent } from "react";
import { classNames } from "../../shared/text/format";
import { useApiData } from "../../shared/platform/useApiData";
import { Button } from "../../shared/ui/Button";
import { Dialog } from "../../shared/ui/Dialog";
import { FormSection } from "../../shared/ui/FormSection";
import { reportPlayer } from "./actions";
import { addEvidence, EVIDENCE_ACCEPT, MAX_EVIDENCE_FILES } from "./evidence";
import { userPath } from "./links";
import { MatchPicker } from "./MatchPicker";
import type { MatchChoice, ReportMatches } from "./types";
import { REPORT_CATEGORIES, REPORT_REASONS } from "./vocab";

const FIRST_REASON = REPORT_REASONS.find((r) => r.category === REPORT_CATEGORIES[0].value)?.value;

const T = {
  title: "گزارش ",
  description: "گزارش فقط بعد از بررسی و تأیید مدیریت روی امتیاز رفتار اثر میذاره.",
  which: "کدوم مچ؟",
  noMatch: "مچ مشترکی بین شما توی مچهای اخیرش پیدا نشد؛ فقط مچی رو میشه گزارش کرد که هر دو توش بودید.",
  what: "چی شد؟",
  placeholder: "کوتاه و دقیق: کِی و چی کار کرد.",
  evidence: "مدرک (اختیاری): عکس یا یه ویدیوی کوتاه",
  removeFile: "حذف فایل",
  send: "ثبت گزارش",
  sending: "در حال ارسال…",
  cancel: "انصراف",
  chooseReason: "اول دلیل گزارش رو انتخاب کن.",
  chooseMatch: "مچی رو انتخاب کن که هر دو توش بودید.",
  noSharedMatch: "بدون مچ مشترک نمیشه گزارش داد.",
  writeWhat: "بنویس چی شد.",
};

export const MAX_REPORT_TEXT = 1000;
const reportable = (m: MatchChoice) => m.together;

export function ReportDialog({ userId, name, onClose }: { userId: number; name: string; onClose: () => void }) {
  const { data, error: loadError } = useApiData<ReportMatches>(userPath(userId, "/report-matches"));
  const [reason, setReason] = useState<string | null>(null);
  const [matchId, setMatchId] = useState<number | null>(null);
  const [text, setText] = useState("");
  const [files, setFiles] = useState<File[]>([]);
  const [fileError, setFileError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const chooser = useRef<HTMLInputElement>(null);

  const onPick = (e: ChangeEvent<HTMLInputElement>) => {
    const picked = [...(e.target.files ?? [])];
    // cleared so that the same file can be picked again
    e.target.value = "";
    if (picked.length === 0) return;
    const outcome = addEvidence(files, picked);
    if (outcome.error !== null) {
      setFileError(outcome.error);
      return;
    }
    setFileError(null);
    setFiles(outcome.files);
  };

  const canSend = reason !== null && matchId !== null && text.trim() !== "" && !sending;
  // why the button waits: the first thing the player has still to do
  const noMatchToChoose = data !== null && !(data.matches ?? []).some(reportable);
  const missing =
    reason === null
      ? T.chooseReason
      : matchId === null
        ? data === null
          ? null
          : noMatchToChoose
            ? T.noSharedMatch
            : T.chooseMatch
        : text.trim() === ""
          ? T.writeWhat
          : null;
  const send = async () => {
    if (!canSend) return;
    const form = new FormData();
    form.append("reportedUserId", String(userId));
    form.append("reasonCode", reason);
    form.append("matchId", String(matchId));
    form.append("description", text.trim());
    for (const file of files) form.append("files", file, file.name);
    setSending(true);
    const ok = await reportPlayer(form);
    setSending(false);
    if (ok) onClose();
  };

  const matches = data?.matches ?? [];
  let matchSection;
  if (!data) {
    matchSection = loadError ? (
      <p className="text-[12px] text-[#ff6b5a]">{loadError.message}</p>
    ) : (
      <div className="skeleton h-24 rounded-xl" aria-busy="true" />
    );
  } else if (!matches.some(reportable)) {
    matchSection = <p className="text-[12px] leading-6 text-text-dim">{data.notice || T.noMatch}</p>;
  } else {
    matchSection = <MatchPicker matches={matches} chosen={matchId} onChoose={setMatchId} canChoose={reportable} />;
  }

  return (
    <Dialog
      open
      onClose={onClose}
      title={T.title + name}
      description={T.description}
      footer={
        <>
          <Button disabled={!canSend} onClick={send} className="bg-danger hover:bg-danger/85">
            {sending ? T.sending : T.send}
          </Button>
          <Button variant="ghost" onClick={onClose}>
            {T.cancel}
          </Button>
          {missing && !sending && (
            <p className="ms-auto self-center text-[12px] text-text-dim" data-testid="report-missing">
              {missing}
            </p>
          )}
        </>
      }
    >
      <div className="flex flex-col gap-5">
        {REPORT_CATEGORIES.map((category) => (
          <FormSection key={category.value} title={category.heading}>
            <div className="grid grid-cols-2 gap-2">
              {REPORT_REASONS.filter((r) => r.category === category.value).map((r) => (
                <button
                  key={r.value}
                  type="button"
                  aria-pressed={reason === r.value}
                  // the focus starts on the first reason, so the dialog opens at its top
                  data-autofocus={r.value === FIRST_REASON ? "" : undefined}
                  onClick={() => setReason(r.value)}
                  className={classNames(
                    "flex flex-col items-start gap-0.5 rounded-xl border px-3 py-2 text-start transition-colors",
                    reason === r.value ? "border-danger bg-danger-soft" : "border-border hover:bg-white/6",
                  )}
                >
                  <span className="text-[13px] font-semibold">{r.label}</span>
                  <span className="text-[11px] text-text-dim">{r.hint}</span>
                </button>
              ))}
            </div>
          </FormSection>
        ))}
        <FormSection title={T.which}>{matchSection}</FormSection>
        <FormSection title={T.what}>
          <textarea
            rows={3}
            value={text}
            maxLength={MAX_REPORT_TEXT}
            onChange={(e) => setText(e.target.value.slice(0, MAX_REPORT_TEXT))}
            placeholder={T.placeholder}
            aria-label={T.what}
            dir="auto"
            className="resize-none rounded-xl border border-border bg-black/30 p-3 text-[13px] outline-none focus:border-primary"
          />
        </FormSection>
        <div className="flex flex-col gap-2">
          <input
            ref={chooser}
            type="file"
            multiple
            accept={EVIDENCE_ACCEPT}
            onChange={onPick}
            className="hidden"
            aria-label={T.evidence}
          />
          <Button
            variant="subtle"
            size="sm"
            className="self-start"
            disabled={files.length >= MAX_EVIDENCE_FILES}
            onClick={() => chooser.current?.click()}
          >
            <Paperclip size={14} aria-hidden />
            {T.evidence}
          </Button>
          {fileError ? (
            <p role="alert" className="text-[12px] font-semibold text-[#ff6b5a]">
              {fileError}
            </p>
          ) : null}
          {files.length > 0 ? (
            <ul className="flex flex-wrap gap-2">
              {files.map((file, i) => (
                <li
                  key={i + ":" + file.name}
                  className="inline-flex items-center gap-1.5 rounded-full bg-white/8 py-1 ps-3 pe-1 text-[12px]"
                >
                  <span dir="auto" className="max-w-[180px] truncate">
                    {file.name}
                  </span>
                  <button
                    type="button"
                    aria-label={T.removeFile}
                    title={T.removeFile}
                    onClick={() => setFiles((list) => list.filter((_, j) => j !== i))}
                    className="flex h-5 w-5 items-center justify-center rounded-full hover:bg-white/10"
                  >
                    <X size={12} aria-hidden />
                  </button>
                </li>
              ))}
            </ul>
          ) : null}
        </div>
      </div>
    </Dialog>
  );
}
