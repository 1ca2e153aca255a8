// The modal dialog: rendered over everything into the document body. While open it takes the focus (the first
// element marked data-autofocus, or the first input or text area, in document order), keeps Tab inside, closes on
// Escape and on a press on the backdrop itself, and gives the focus back to where it was when it closes.
import { X } from "lucide-react";
import { useEffect, useId, useRef, type KeyboardEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { classNames } from "../text/format";

interface DialogProps {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  description?: ReactNode;
  footer?: ReactNode;
  className?: string;
  children?: ReactNode;
}

const INITIAL_FOCUS = "[data-autofocus], input, textarea";
const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

export function Dialog(props: DialogProps) {
  if (!props.open) return null;
  return createPortal(<DialogPanel {...props} />, document.body);
}

function DialogPanel({ onClose, title, description, footer, className, children }: DialogProps) {
  const panel = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  useEffect(() => {
    closeRef.current = onClose;
  });
  const titleId = useId();
  const descriptionId = useId();

  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const el = panel.current;
    const first = el?.querySelector<HTMLElement>(INITIAL_FOCUS);
    (first ?? el)?.focus();
    // Focus that leaves the panel (a click elsewhere, a script) comes back to it.
    const keepInside = (e: FocusEvent) => {
      if (el && e.target instanceof Node && !el.contains(e.target)) el.focus();
    };
    document.addEventListener("focusin", keepInside);
    // A control that held the focus and was then disabled (a save button while it saves) leaves the focus on the
    // page's body, where the panel's own key handling never hears Escape: the topmost dialog hears it there.
    const escapeFromBody = (e: globalThis.KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      if (document.activeElement && document.activeElement !== document.body) return;
      const dialogs = document.querySelectorAll('[role="dialog"]');
      if (dialogs[dialogs.length - 1] !== el) return;
      e.preventDefault();
      closeRef.current();
    };
    document.addEventListener("keydown", escapeFromBody);
    return () => {
      document.removeEventListener("keydown", escapeFromBody);
      document.removeEventListener("focusin", keepInside);
      if (before?.isConnected) before.focus();
    };
  }, []);

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === "Escape") {
      e.stopPropagation();
      e.preventDefault();
      onClose();
      return;
    }
    if (e.key !== "Tab" || !panel.current) return;
    const items = [...panel.current.querySelectorAll<HTMLElement>(FOCUSABLE)];
    if (items.length === 0) {
      e.preventDefault();
      return;
    }
    const firstItem = items[0];
    const lastItem = items[items.length - 1];
    const active = document.activeElement;
    if (e.shiftKey && (active === firstItem || active === panel.current)) {
      e.preventDefault();
      lastItem.focus();
    } else if (!e.shiftKey && active === lastItem) {
      e.preventDefault();
      firstItem.focus();
    }
  };

  return (
    <div
      className="fade-in fixed inset-0 z-[950] flex items-center justify-center bg-black/60 p-4"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
      onKeyDown={onKeyDown}
    >
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={description ? descriptionId : undefined}
        tabIndex={-1}
        className={classNames(
          "pop-in flex max-h-[90vh] w-full max-w-[560px] flex-col rounded-2xl border border-white/10 bg-surface-alt shadow-2xl outline-none",
          className,
        )}
      >
        <header className="flex items-start gap-3 border-b border-border px-5 py-4">
          <div className="min-w-0 flex-1">
            <h2 id={titleId} className="text-[16px] font-bold">
              {title}
            </h2>
            {description ? (
              <p id={descriptionId} className="mt-1 text-[12px] leading-5 text-text-dim">
                {description}
              </p>
            ) : null}
          </div>
          <button
            type="button"
            aria-label="بستن"
            onClick={onClose}
            className="flex h-8 w-8 shrink-0 items-center justify-center rounded-lg text-text-dim hover:bg-white/6 hover:text-text"
          >
            <X size={16} aria-hidden />
          </button>
        </header>
        {/* focusable, so a body taller than the dialog can be scrolled from the keyboard */}
        <div
          tabIndex={0}
          className="min-h-0 flex-1 overflow-y-auto px-5 py-4 focus-visible:outline-2 focus-visible:outline-primary"
        >
          {children}
        </div>
        {footer ? <footer className="flex items-center gap-2 border-t border-border px-5 py-3">{footer}</footer> : null}
      </div>
    </div>
  );
}
