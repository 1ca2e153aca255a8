import type { ReactNode } from "react";

export function StatusCard({
  icon,
  title,
  text,
  children,
}: {
  icon: ReactNode;
  title: string;
  text: string;
  children: ReactNode;
}) {
  return (
    <div className="screen-in flex h-full items-center justify-center p-6">
      <div className="flex w-full max-w-[420px] flex-col items-center gap-3 rounded-2xl border border-border bg-surface-alt p-6 text-center">
        <div className="flex h-14 w-14 items-center justify-center rounded-full bg-white/6">{icon}</div>
        <h2 className="text-[17px] font-bold">{title}</h2>
        <p className="text-[13px] leading-6 text-text-dim">{text}</p>
        <div className="mt-2 flex w-full flex-col items-stretch gap-2">{children}</div>
      </div>
    </div>
  );
}
