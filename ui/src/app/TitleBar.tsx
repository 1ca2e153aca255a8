import { Copy, Minus, Search, Square, X } from "lucide-react";
import type { MouseEvent, ReactNode } from "react";
import { useAuthStore } from "../shared/state/session";
import { NotificationBell } from "../features/live";
import { useSettingsStore } from "../shared/state/settings";
import { classNames } from "../shared/text/format";
import { inDesktopShell, isLinux, isMac, modifierKeyLabel } from "../shared/platform/shell";
import { Logo } from "../shared/ui/Logo";
import { closeButtonLabel, useTrayHost, useWindowMaximized, windowControls } from "./windowControls";

function WindowButton({
  label,
  onClick,
  danger,
  children,
}: {
  label: string;
  onClick: () => void;
  danger?: boolean;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      onClick={onClick}
      className={classNames(
        "flex h-10 w-[46px] items-center justify-center text-text-dim transition-colors",
        danger ? "hover:bg-[#c42b1c] hover:text-white" : "hover:bg-white/10 hover:text-text",
      )}
    >
      {children}
    </button>
  );
}

// The frameless window's drag region: a press on the bar itself (not on its controls, nor on a panel that opens
// from it, marked data-no-drag) moves the window.
function onBarMouseDown(e: MouseEvent<HTMLElement>) {
  if (!inDesktopShell || e.button !== 0) return;
  if ((e.target as HTMLElement).closest("button, a, input, [data-no-drag]")) return;
  if (e.detail === 2) windowControls.toggleMaximize();
  else windowControls.startDragging();
}

export function TitleBar() {
  const signedInLayout = useAuthStore((s) => s.status === "signedIn" && s.user !== null && !s.user.onboardingStep);
  const setPaletteOpen = useSettingsStore((s) => s.setPaletteOpen);
  const maximized = useWindowMaximized();
  const trayHost = useTrayHost();
  const showWindowButtons = inDesktopShell && !isMac;
  return (
    <header
      dir="ltr"
      data-drag-region
      onMouseDown={onBarMouseDown}
      className="grid h-10 shrink-0 grid-cols-[1fr_auto_1fr] items-center border-b border-border bg-bg-alt"
    >
      <div
        data-drag-region
        className={classNames("flex items-center gap-2", isMac && inDesktopShell ? "ps-20" : "ps-3")}
      >
        <Logo size={18} />
        <span className="text-[12px] font-bold text-text-dim">Varkolin</span>
      </div>
      <div>
        {signedInLayout && (
          <button
            type="button"
            dir="rtl"
            onClick={() => setPaletteOpen(true)}
            className="flex h-7 w-[380px] items-center gap-2 rounded-md border border-border bg-white/5 px-3 text-[12px] text-text-dim hover:bg-white/8"
          >
            <Search size={14} />
            <span className="flex-1 text-start">جستجوی بازیکن، لابی یا صفحه…</span>
            <kbd dir="ltr" className="font-sans text-[11px] opacity-70">
              {modifierKeyLabel + " K"}
            </kbd>
          </button>
        )}
      </div>
      <div data-drag-region className="flex items-center justify-end">
        {signedInLayout && <NotificationBell />}
        {showWindowButtons && (
          <>
            <WindowButton label="کوچک کردن" onClick={windowControls.minimize}>
              <Minus size={16} />
            </WindowButton>
            <WindowButton label={maximized ? "برگرداندن اندازه" : "تمام صفحه"} onClick={windowControls.toggleMaximize}>
              {maximized ? <Copy size={14} /> : <Square size={14} />}
            </WindowButton>
            <WindowButton label={closeButtonLabel(isLinux, trayHost)} onClick={windowControls.close} danger>
              <X size={16} />
            </WindowButton>
          </>
        )}
      </div>
    </header>
  );
}
