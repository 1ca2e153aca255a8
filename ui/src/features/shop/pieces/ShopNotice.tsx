import type { ReactNode } from "react";
import { classNames } from "../../../shared/text/format";

export type NoticeTone = "success" | "warning" | "danger" | "neutral";

const TONES: Record<NoticeTone, string> = {
  success: "border-success/30 bg-success/10 text-success",
  warning: "border-warning/30 bg-warning/10 text-warning",
  danger: "border-[#ff6b5a]/30 bg-danger-soft text-[#ff8a7a]",
  neutral: "border-border bg-white/4 text-text",
};

export function ShopNotice({ tone, icon, children }: { tone: NoticeTone; icon?: ReactNode; children: ReactNode }) {
  return (
    <div
      role={tone === "danger" ? "alert" : "status"}
      className={classNames("flex items-start gap-2 rounded-xl border p-3 text-[13px] leading-6", TONES[tone])}
    >
      {icon && <span className="mt-1 shrink-0">{icon}</span>}
      <div>{children}</div>
    </div>
  );
}
