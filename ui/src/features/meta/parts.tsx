// Small view pieces of the meta screens.
import { formatPersianNumber } from "../../shared/text/format";
import { winRateBarWidth } from "./heroes";

const PERCENT = "٪";

/** A percentage with its bar; the bar is as wide as `width`, or as the win-rate rule gives. */
export function RateBar({ rate, tone, width }: { rate: number; tone?: string; width?: number }) {
  return (
    <span className="flex flex-col gap-1">
      <span className="text-[12px] font-bold" style={tone ? { color: tone } : undefined}>
        {formatPersianNumber(rate) + PERCENT}
      </span>
      <span className="h-1 w-full overflow-hidden rounded-full bg-white/8">
        <span
          className="block h-full rounded-full"
          style={{ width: `${width ?? winRateBarWidth(rate)}%`, background: tone ?? "var(--color-text-dim)" }}
        />
      </span>
    </span>
  );
}
