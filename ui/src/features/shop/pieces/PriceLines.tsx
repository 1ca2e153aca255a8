import { classNames } from "../../../shared/text/format";
import type { PriceLine } from "../orderWords";

export function PriceLines({ lines }: { lines: PriceLine[] }) {
  return (
    <dl className="flex flex-col gap-2 border-t border-border pt-3 text-[13px]">
      {lines.map((l) => (
        <div key={l.label} className="flex items-center justify-between gap-3">
          <dt className="text-text-dim">{l.label}</dt>
          <dd className={classNames(l.bold && "text-[15px] font-bold", l.tone === "success" && "text-success")}>
            {l.value}
          </dd>
        </div>
      ))}
    </dl>
  );
}
