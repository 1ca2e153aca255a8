import { Check } from "lucide-react";
import type { ReactNode } from "react";
import { classNames, toPersianDigits } from "../../../shared/text/format";

/** One numbered step of the checkout; a check when done, faded while locked. */
export function StepBox({
  number,
  title,
  done,
  locked,
  children,
}: {
  number: number;
  title: string;
  done: boolean;
  locked: boolean;
  children: ReactNode;
}) {
  return (
    <section
      aria-label={title}
      className={classNames(
        "flex flex-col gap-3 rounded-2xl border border-border bg-surface-alt p-4",
        locked && "opacity-55",
      )}
    >
      <h2 className="flex items-center gap-2 text-[15px] font-bold">
        <span
          className={classNames(
            "flex h-7 w-7 items-center justify-center rounded-full text-[13px]",
            done ? "bg-success/20 text-success" : "bg-white/8",
          )}
        >
          {done ? <Check size={15} aria-label="انجام شد" /> : toPersianDigits(number)}
        </span>
        {title}
      </h2>
      {children}
    </section>
  );
}
