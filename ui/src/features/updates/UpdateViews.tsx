import { Download, RefreshCw } from "lucide-react";
import { Button } from "../../shared/ui/Button";
import { Logo } from "../../shared/ui/Logo";
import type { UpdatePhase } from "./useUpdater";
import { toPersianDigits } from "../../shared/text/format";
import { progressPercent, type Update } from "./updater";

export function UpdateBanner({
  phase,
  install,
  dismiss,
}: {
  phase: UpdatePhase;
  install: (u: Update) => void;
  dismiss: () => void;
}) {
  if (phase.kind !== "offered") return null;
  return (
    <div className="flex items-center gap-3 border-b border-accent/25 bg-accent/10 px-4 py-2 text-[13px]">
      <Download size={16} className="text-accent" />
      <span className="flex-1">{"نسخهٔ جدید Varkolin (" + toPersianDigits(phase.update.version) + ") آمادهست."}</span>
      <Button size="sm" onClick={() => install(phase.update)}>
        بروزرسانی و باز کردن دوباره
      </Button>
      <Button size="sm" variant="ghost" onClick={dismiss}>
        بعداً
      </Button>
    </div>
  );
}

export function progressCaption(percent: number | null): string {
  if (percent === null) return "در حال آمادهسازی…";
  if (percent < 100) return toPersianDigits(percent) + "٪ دانلود شد";
  return "در حال نصب…";
}

export function UpdateScreen({
  phase,
  retry,
  skip,
}: {
  phase: UpdatePhase;
  retry: (u: Update) => void;
  skip: () => void;
}) {
  if (phase.kind !== "installing" && phase.kind !== "failed") return null;
  const installing = phase.kind === "installing";
  const percent = installing ? progressPercent(phase.progress) : null;
  return (
    <div className="screen-in flex h-full flex-col items-center justify-center gap-4 text-center">
      <Logo size={80} className={installing ? "soft-pulse" : undefined} />
      {installing ? (
        <>
          <h1 className="text-[22px] font-bold">در حال بروزرسانی Varkolin</h1>
          <p className="text-[13px] text-text-dim">
            {"نسخهٔ " + toPersianDigits(phase.update.version) + " — چند لحظه صبر کن؛ اپ خودش دوباره باز میشه."}
          </p>
          <div
            className="h-2 w-[320px] overflow-hidden rounded-full bg-white/7"
            role="progressbar"
            aria-valuenow={percent ?? undefined}
            aria-valuemin={0}
            aria-valuemax={100}
          >
            <div
              className="h-full rounded-full transition-all"
              style={{
                width: `${percent ?? 8}%`,
                background: "linear-gradient(to right, var(--color-brand-blue), var(--color-accent))",
              }}
            />
          </div>
          <p className="text-[12px] text-text-dim">{progressCaption(percent)}</p>
        </>
      ) : (
        <>
          <h1 className="text-[20px] font-bold">بروزرسانی انجام نشد</h1>
          <p className="max-w-md text-[13px] leading-6 text-text-dim">
            احتمالاً اینترنت قطع و وصل شد. دوباره امتحان کن، یا فعلاً با همین نسخه ادامه بده.
          </p>
          <div className="flex gap-2">
            <Button onClick={() => retry(phase.update)}>
              <RefreshCw size={16} />
              دوباره امتحان کن
            </Button>
            <Button variant="subtle" onClick={skip}>
              بعداً
            </Button>
          </div>
        </>
      )}
    </div>
  );
}
