import { Minus, Plus } from "lucide-react";
import { toPersianDigits } from "../../../shared/text/format";
import { clampQuantity } from "../products";

export function QuantityStepper({
  value,
  maximum,
  onChange,
}: {
  value: number;
  maximum: number;
  onChange: (value: number) => void;
}) {
  const set = (n: number) => onChange(clampQuantity(n, maximum));
  const button = "flex h-8 w-8 items-center justify-center rounded-lg bg-white/6 hover:bg-white/10 disabled:opacity-40";
  return (
    <div className="inline-flex items-center gap-3">
      <button
        type="button"
        aria-label="کم کردن"
        className={button}
        disabled={value <= 1}
        onClick={() => set(value - 1)}
      >
        <Minus size={16} aria-hidden />
      </button>
      <span className="min-w-6 text-center text-[15px] font-bold" aria-live="polite">
        {toPersianDigits(value)}
      </span>
      <button
        type="button"
        aria-label="زیاد کردن"
        className={button}
        disabled={value >= maximum}
        onClick={() => set(value + 1)}
      >
        <Plus size={16} aria-hidden />
      </button>
    </div>
  );
}
