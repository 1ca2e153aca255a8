import type { ReactNode } from "react";

/** A dashed box saying why a list is empty, with what helps under it. */
export function EmptyState({ title, text, children }: { title: string; text?: string; children?: ReactNode }) {
  return (
    <div className="flex flex-col items-center gap-2 rounded-2xl border border-dashed border-border p-10 text-center">
      <p className="text-[14px] font-bold">{title}</p>
      {text ? <p className="text-[12px] text-text-dim">{text}</p> : null}
      {children}
    </div>
  );
}
