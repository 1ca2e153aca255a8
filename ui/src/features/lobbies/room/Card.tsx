import type { ReactNode } from "react";
import { classNames } from "../../../shared/text/format";

/** A titled block of the room. */
export function Card({
  title,
  end,
  className,
  label,
  children,
}: {
  title: ReactNode;
  end?: ReactNode;
  className?: string;
  label?: string;
  children: ReactNode;
}) {
  return (
    <section
      aria-label={label}
      className={classNames("flex flex-col gap-3 rounded-2xl border border-border bg-surface-alt p-4", className)}
    >
      <header className="flex items-center gap-2">
        <h3 className="text-[14px] font-bold">{title}</h3>
        {end !== undefined && <div className="ms-auto flex items-center gap-2 text-[12px] text-text-dim">{end}</div>}
      </header>
      {children}
    </section>
  );
}
