import { Landmark } from "lucide-react";
import { CopyButton } from "./CopyButton";

const GROUP = 4;
const GROUPS = 4;

/** The card number in four groups of four; a missing group shows four dots. */
export function cardGroups(number: string): string[] {
  return Array.from({ length: GROUPS }, (_, i) => number.slice(i * GROUP, (i + 1) * GROUP) || "••••");
}

export function BankCardPicture({ number, holder }: { number: string; holder: string }) {
  return (
    <div className="flex flex-col gap-2">
      <div className="relative flex aspect-[1.586] w-full max-w-[340px] flex-col justify-between overflow-hidden rounded-2xl bg-gradient-to-br from-[#2f6bff] via-[#3d3cce] to-[#6d5dfc] p-5 text-white shadow-lg">
        <div className="flex items-center gap-2 text-[13px] font-bold">
          <Landmark size={18} aria-hidden />
          <span>بانک</span>
        </div>
        <div dir="ltr" className="selectable flex justify-between font-mono text-[19px] tracking-widest">
          {cardGroups(number).map((g, i) => (
            <span key={i}>{g}</span>
          ))}
        </div>
        <div className="text-[13px] font-semibold opacity-90">{holder}</div>
      </div>
      <div className="flex flex-wrap items-center gap-2 text-[12px] text-text-dim">
        <span>به نام</span>
        <span className="font-semibold text-text">{holder}</span>
        <CopyButton text={number} label="کپی شماره کارت" />
      </div>
    </div>
  );
}
