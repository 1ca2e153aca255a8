// The corner popup's page: one card with the notice's title and body. It closes itself a few seconds after a notice
// shows, holds while the pointer rests on it, opens the notice on a click and closes on its close button. It talks to
// the back end only through the popup commands and the `popup://show` event.
import { useCallback, useEffect, useRef, useState } from "react";
import type { PopupNotice } from "../../shared/platform/commands";
import { invokeFromPopup, subscribe } from "../../shared/platform/shell";
import { Logo } from "../../shared/ui/Logo";
import { TEXT } from "./texts";

export const POPUP_TIMING = {
  /** after a notice shows */
  showMs: 6_000,
  /** after the pointer leaves the card */
  leaveMs: 2_500,
};

const dismiss = () => void invokeFromPopup("popup_dismiss").catch(() => {});
const openNotice = () => void invokeFromPopup("popup_open").catch(() => {});

export function PopupPage() {
  const [notice, setNotice] = useState<PopupNotice | null>(null);
  // Each notice shown gets a new key, so the entry animation runs again.
  const [shown, setShown] = useState(0);
  const [hovered, setHovered] = useState(false);
  const hovering = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const arm = useCallback((ms: number) => {
    clearTimeout(timer.current);
    timer.current = setTimeout(dismiss, ms);
  }, []);

  const show = useCallback(
    (next: PopupNotice | null) => {
      if (next === null || typeof next !== "object") {
        dismiss();
        return;
      }
      setNotice(next);
      setShown((k) => k + 1);
      if (!hovering.current) arm(POPUP_TIMING.showMs);
    },
    [arm],
  );

  useEffect(() => {
    let active = true;
    invokeFromPopup("popup_current").then(
      (current) => {
        if (active) show(current);
      },
      () => {},
    );
    const stop = subscribe("popup://show", show);
    return () => {
      active = false;
      stop();
      clearTimeout(timer.current);
    };
  }, [show]);

  const body = notice?.body ?? "";
  return (
    <div
      data-popup-card
      onClick={openNotice}
      onPointerEnter={() => {
        hovering.current = true;
        setHovered(true);
        clearTimeout(timer.current);
      }}
      onPointerLeave={() => {
        hovering.current = false;
        setHovered(false);
        arm(POPUP_TIMING.leaveMs);
      }}
      data-hovered={hovered || undefined}
      className="group relative flex h-full cursor-pointer items-center gap-3 overflow-hidden bg-[#1c1e24] pe-10 ps-[18px] select-none data-[hovered]:bg-[#23252d]"
    >
      <span aria-hidden className="absolute inset-y-0 start-0 w-[3px] bg-gradient-to-b from-brand-red to-brand-blue" />
      <Logo size={46} className="h-[46px] w-[46px] shrink-0 rounded-[12px]" />
      {notice && (
        <div key={shown} className="popup-enter min-w-0 flex-1 text-start">
          <div className="truncate text-[11px] font-semibold text-[#ffffff9e]">{TEXT.product}</div>
          <div className="truncate text-[14px] font-bold leading-[1.6] text-[#ffffffeb]">{notice.title}</div>
          {body && <div className="truncate text-[12.5px] text-[#ffffff9e]">{body}</div>}
        </div>
      )}
      <button
        type="button"
        aria-label={TEXT.close}
        title={TEXT.close}
        onClick={(e) => {
          e.stopPropagation();
          dismiss();
        }}
        className="absolute end-2 top-2 flex h-6 w-6 cursor-pointer items-center justify-center rounded-md text-[#ffffff9e] opacity-55 group-data-[hovered]:opacity-100 hover:bg-white/10"
      >
        <svg width="12" height="12" viewBox="0 0 12 12" aria-hidden>
          <path d="M2 2l8 8M10 2l-8 8" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" />
        </svg>
      </button>
    </div>
  );
}
