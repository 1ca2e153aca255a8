import type { ReactNode } from "react";
import { classNames } from "../text/format";

interface FormSectionProps {
  title: ReactNode;
  error?: string | null;
  className?: string;
  children: ReactNode;
}

/** A titled block of a form, with its error line under it when there is one. */
export function FormSection({ title, error, className, children }: FormSectionProps) {
  return (
    <section className={classNames("flex flex-col gap-2", className)}>
      <h3 className="text-[13px] font-bold text-text-dim">{title}</h3>
      {children}
      {error ? (
        <p role="alert" className="text-[12px] font-semibold text-[#ff6b5a]">
          {error}
        </p>
      ) : null}
    </section>
  );
}
