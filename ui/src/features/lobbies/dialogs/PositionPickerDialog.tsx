import { PositionIcon } from "../../../domains/lobby/parts";
import { Dialog } from "../../../shared/ui/Dialog";
import { positionLabel, positionShort } from "../../../domains/lobby/vocab";

interface PositionPickerDialogProps {
  open: boolean;
  positions: string[];
  mainPosition: string | null;
  onPick: (position: string) => void;
  onClose: () => void;
}

/** Asks which open position to join with when the user's own is taken. */
export function PositionPickerDialog({ open, positions, mainPosition, onPick, onClose }: PositionPickerDialogProps) {
  const description = mainPosition
    ? positionLabel(mainPosition) + " (پوزیشن اصلیت) توی این لابی پره؛ یکی از پوزیشنهای خالی رو انتخاب کن."
    : "یکی از پوزیشنهای خالی این لابی رو انتخاب کن.";
  return (
    <Dialog
      open={open}
      onClose={onClose}
      title="با چه پوزیشنی میای؟"
      description={description}
      className="max-w-[420px]"
    >
      <div className="flex flex-col gap-2">
        {positions.map((p, i) => {
          return (
            <button
              key={p}
              type="button"
              data-autofocus={i === 0 ? "" : undefined}
              onClick={() => onPick(p)}
              className="flex h-11 items-center gap-3 rounded-lg border border-border bg-white/4 px-3 text-[13px] font-semibold hover:border-primary hover:bg-primary/15"
            >
              <PositionIcon position={p} size={16} />
              <span className="flex-1 text-start">{positionLabel(p)}</span>
              <span className="text-[11px] text-text-dim" dir="ltr">
                {positionShort(p)}
              </span>
            </button>
          );
        })}
        <p className="mt-1 text-[12px] text-text-dim">درخواستت با همین پوزیشن برای میزبان میره.</p>
      </div>
    </Dialog>
  );
}
