import { classNames } from "../../../shared/text/format";
import { orderBadge, type BadgeTone } from "../orderWords";

const TONES: Record<BadgeTone, string> = {
  plain: "bg-white/8 text-text-dim",
  warning: "bg-warning text-black",
  warningOutline: "border border-warning text-warning",
  sky: "bg-[#38bdf8]/15 text-[#38bdf8]",
  primary: "bg-primary/15 text-accent",
  success: "bg-success/15 text-success",
  danger: "bg-[#ff6b5a]/15 text-[#ff6b5a]",
  accent: "bg-accent/15 text-accent",
};

export function OrderStatusBadge({ status, method, rejected }: { status: string; method: string; rejected: boolean }) {
  const { text, tone } = orderBadge(status, method, rejected);
  return (
    <span className={classNames("whitespace-nowrap rounded-full px-2.5 py-1 text-[11px] font-semibold", TONES[tone])}>
      {text}
    </span>
  );
}
