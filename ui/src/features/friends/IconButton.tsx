import type { LucideIcon } from "lucide-react";
import type { MouseEvent } from "react";
import { classNames } from "../../shared/text/format";

/** A small square button with an icon, titled and named by its label; its click stays with it. */
export function IconButton({
  label,
  Icon,
  onClick,
  disabled,
  className,
}: {
  label: string;
  Icon: LucideIcon;
  onClick: (e: MouseEvent) => void;
  disabled?: boolean;
  className?: string;
}) {
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      disabled={disabled}
      onClick={(e) => {
        e.stopPropagation();
        onClick(e);
      }}
      className={classNames(
        "flex h-7 w-7 items-center justify-center rounded-md bg-surface text-text-dim hover:bg-primary hover:text-white disabled:opacity-50",
        className,
      )}
    >
      <Icon size={15} />
    </button>
  );
}
